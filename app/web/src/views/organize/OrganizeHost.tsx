// What the root shows for the Organize state wherever the user is: its incomplete-volume questions, and
// one notice and activity entry per finished run.
import { lazy, Suspense, useEffect, useRef } from "react";
import { plural } from "../../controls/format";
import type { ToastApi } from "../../controls/toasts";
import { logActivity } from "../../notify/activity";
import { logActivity as logRemoteActivity } from "../../opds/activityLog";
import type { OrganizeSnapshot } from "../../organize/organizeState";
import { organizedSeries } from "../../organize/runSummary";
import { organizeState, useOrganize } from "../../organize/useOrganize";

// The gates show only when a run asks; their code loads then.
const OneSeriesGate = lazy(() => import("./GateDialogs").then((m) => ({ default: m.OneSeriesGate })));
const BulkGate = lazy(() => import("./GateDialogs").then((m) => ({ default: m.BulkGate })));

export function OrganizeHost({ toasts }: { toasts: ToastApi }) {
  const st = organizeState();
  const o = useOrganize();
  const announced = useRef<OrganizeSnapshot["orgResult"]>(null);

  useEffect(() => {
    if (o.org !== "done" || !o.orgResult?.length || announced.current === o.orgResult) return;
    announced.current = o.orgResult;
    const series = organizedSeries(o);
    const n = series.reduce((sum, s) => sum + s.volumes, 0);
    toasts.push(`Organized ${n} ${plural(n, "volume")}.`, "success");
    for (const s of series) {
      const detail = `${s.volumes} ${plural(s.volumes, "volume")} organized`;
      logActivity("organize", { title: s.title, detail });
      logRemoteActivity("organize", s.title, detail);
    }
  }, [o, toasts]);

  if (!o.gate) return null;
  return (
    <Suspense fallback={null}>
      {o.gate.kind === "one" ? (
        <OneSeriesGate record={o.gate.record} catalogue={st.catalogue()} answer={st.answerGate} />
      ) : (
        <BulkGate
          list={o.gate.list}
          catalogue={st.catalogue()}
          answer={st.answerGate}
          toast={(text, action) => toasts.push(text, "info", undefined, action)}
        />
      )}
    </Suspense>
  );
}
