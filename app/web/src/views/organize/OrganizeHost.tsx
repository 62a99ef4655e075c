// What the root shows for the Organize state wherever the user is: its incomplete-volume questions, and
// one notice and activity entry per finished run.
import { useEffect, useRef } from "react";
import { plural } from "../../controls/format";
import type { ToastApi } from "../../controls/toasts";
import { logActivity } from "../../notify/activity";
import { logActivity as logRemoteActivity } from "../../opds/activityLog";
import { BulkGate, OneSeriesGate } from "./GateDialogs";
import type { OrganizeSnapshot } from "../../organize/organizeState";
import { organizeState, useOrganize } from "../../organize/useOrganize";

export function writtenVolumes(result: NonNullable<OrganizeSnapshot["orgResult"]>): number {
  return result.reduce((n, r) => n + ("series" in r ? r.volumes : 1), 0);
}

export function OrganizeHost({ toasts, openTitle }: { toasts: ToastApi; openTitle: string | null }) {
  const st = organizeState();
  const o = useOrganize();
  const announced = useRef<OrganizeSnapshot["orgResult"]>(null);

  useEffect(() => {
    if (o.org !== "done" || !o.orgResult?.length || announced.current === o.orgResult) return;
    announced.current = o.orgResult;
    const n = writtenVolumes(o.orgResult);
    toasts.push(`Organized ${n} ${plural(n, "volume")}.`, "success");
    const detail = `${n} ${plural(n, "volume")} organized`;
    logActivity("organize", { title: openTitle || "Library", detail });
    logRemoteActivity("organize", openTitle || "Library", detail);
  }, [o.org, o.orgResult, toasts, openTitle]);

  if (!o.gate) return null;
  return o.gate.kind === "one" ? (
    <OneSeriesGate record={o.gate.record} catalogue={st.catalogue()} answer={st.answerGate} />
  ) : (
    <BulkGate
      list={o.gate.list}
      catalogue={st.catalogue()}
      answer={st.answerGate}
      toast={(text, action) => toasts.push(text, "info", undefined, action)}
    />
  );
}
