// What the root does for flows: the one engine for the window's run, fed the library and Organize's defaults.
import { readJson } from "../store/storage";
import { PREFERRED_SOURCES_KEY } from "../store/keys";
import { getDownloadRoot } from "../library/roots";
import type { LibrarySeries } from "../library/types";
import type { ToastKind } from "../controls/toasts";
import { entryDisplay, logActivity } from "../notify/activity";
import { logActivity as logRemoteActivity } from "../opds/activityLog";
import type { EngineInputs, FlowRun } from "./engine";
import { useFlowEngine } from "./useFlowEngine";
import { idOf, type CatalogueSeries } from "../catalog/types";

/** A finished or stopped run in the activity logs, under the flow's name. */
export function logFlowRun(r: FlowRun): void {
  const entry = logActivity("flow", {
    title: r.flowName,
    status: r.status,
    series: r.targets.length,
    reached: Math.min(r.targetIndex + 1, r.targets.length),
    failed: r.failed ?? 0,
  });
  const shown = entryDisplay(entry);
  logRemoteActivity("flow", shown.title, `${shown.verb} · ${shown.detail}`);
}

function preferredSources(): string[] {
  const v = readJson(PREFERRED_SOURCES_KEY);
  return Array.isArray(v) ? v.map(String) : [];
}

interface Inputs {
  library: LibrarySeries[];
  /** The download queue a flow's download step hands its series to. */
  downloads: EngineInputs["downloads"];
  catalogue: readonly CatalogueSeries[];
  orgDefaults: EngineInputs["orgDefaults"];
  toast: (m: string, kind?: ToastKind) => unknown;
}

export function useFlowsRoot({ library, catalogue, orgDefaults, toast, downloads }: Inputs) {
  return useFlowEngine({
    downloads,
    catalog: catalogue.flatMap((e) => {
      const id = idOf(e);
      return id && e.title ? [{ ...e, id, title: e.title }] : [];
    }),
    library: library.map((s) => ({
      title: s.title,
      path: s.path,
      catalogId: (s.catalogId as string | number | null | undefined) ?? null,
    })),
    preferredSources: preferredSources(),
    orgDefaults,
    downloadRoot: getDownloadRoot(),
    onToast: (m, kind) => void toast(m, kind),
    onRunEnd: logFlowRun,
  });
}
