// The phone remote's runner: the task intake and its runner, the one control loop and the tools list, loaded
// and started by the root once the window runs; its polls run while the catalogue server (the phone's only way
// in) runs.
import { opdsSetTasks, opdsSetTools, opdsTakeControls, opdsTakeTasks } from "../api/remote";
import { sources as suwayomiSources } from "../sources/suwayomi";
import { cancelJob, lastQueuedJob } from "../jobs/jobQueue";
import { organizeSeries, organizeByPlan } from "../organize/organizeJobs";
import { organizeState } from "../organize/useOrganize";
import { effectiveTemplate } from "../organize/names";
import { optimizeImages } from "../optimize/optimizeJob";
import type { OptimizeState } from "../optimize/optimizeState";
import { deleteDuplicatePages, scanSeriesDuplicates } from "../dedup/dedupJobs";
import { loadFlows } from "../flows/model";
import type { FlowEngineApi } from "../flows/useFlowEngine";
import { logActivity } from "../opds/activityLog";
import type { LibrarySeries } from "../library/types";
import type { CatalogueSeries } from "../catalog/types";
import { CONTROL_MS, controlLoop, type ControlTarget } from "./controls";
import { INTAKE_MS, RemoteTasks, type TaskTools } from "./tasks";
import { TOOLS_MS, toolsSnapshot } from "./tools";
import { whileServing } from "../opds/serving";

export interface RemoteInputs {
  library: LibrarySeries[];
  flows: FlowEngineApi;
  optimize: OptimizeState;
  /** The features' own targets of the phone's orders (the download queue's, once it exists). */
  controlTargets?: readonly ControlTarget[];
  /** The online catalogue as it stands. */
  catalogue?: () => readonly CatalogueSeries[];
  /** The series' match on one source (the download queue's matcher). */
  findOnSource?: (sourceId: string, series: { id?: string | number; title: string }) => Promise<{ url: string } | null>;
}

/** The job just handed to the queue can be stopped by its id: dropped while it waits, stopped while it runs. */
function cancellable<T>(started: Promise<T>, setCancel: (cancel: () => void) => void): Promise<T> {
  const id = lastQueuedJob();
  if (id) setCancel(() => cancelJob(id));
  return started;
}

function desktopTools(live: { current: RemoteInputs }): TaskTools {
  const orgDefaults = () => {
    const s = organizeState().get();
    return { format: s.orgFormat, nameTemplate: effectiveTemplate(s.orgNameTemplate) };
  };
  return {
    library: () => live.current.library,
    catalogue: () =>
      (live.current.catalogue?.() ?? []).map((c) => ({ id: c.id, title: c.title ?? "", volumePlan: c.volumePlan })),
    organizeDefaults: orgDefaults,
    async organize(path, plan, perVolume, onProgress) {
      const { format, nameTemplate } = orgDefaults();
      const done = plan
        ? await organizeByPlan(path, plan, format, nameTemplate, onProgress)
        : await organizeSeries(path, perVolume, format, nameTemplate, onProgress);
      return done.length;
    },
    optimizeDefaults: () => live.current.optimize.get(),
    optimize: (path, s, onProgress, setCancel) => cancellable(optimizeImages({ path, ...s, onProgress }), setCancel),
    dedup: (path, o, onProgress, setCancel) =>
      cancellable(scanSeriesDuplicates({ path, ...o, threads: 0 }, onProgress), setCancel),
    dedupDelete: (selections) => deleteDuplicatePages(selections),
    flows: loadFlows,
    flowBusy: () => live.current.flows.busy,
    startFlow: (flow, targets, mode) => {
      const saved = loadFlows().find((f) => f.id === flow.id);
      // A saved flow had the engine loaded at start.
      return !!saved && !!live.current.flows.engine?.start(saved, targets, mode);
    },
    sources: suwayomiSources,
    findOnSource: async (source, series) => (await live.current.findOnSource?.(String(source.id), series)) ?? null,
    logActivity,
  };
}

/** Starts the intake, the control loop and the tools list; answers the function that stops them. */
export function startRemote(live: { current: RemoteInputs }): () => void {
  const tasks = new RemoteTasks({
    take: opdsTakeTasks,
    push: opdsSetTasks,
    tools: desktopTools(live),
    now: Date.now,
  });
  tasks.load();
  const controls = controlLoop(
    opdsTakeControls,
    () => live.current.controlTargets ?? [],
    (id) => tasks.cancel(id),
  );
  let alive = true;
  const pushTools = () => void toolsSnapshot().then((t) => alive && opdsSetTools(t));
  const intake = () => void tasks.cycle();
  const control = () => void controls.cycle();
  // One control loop for the window's run (a second taker would lose orders); only its timers follow the
  // server.
  const polls = whileServing(() => {
    intake();
    control();
    pushTools();
    const timers = [setInterval(intake, INTAKE_MS), setInterval(control, CONTROL_MS), setInterval(pushTools, TOOLS_MS)];
    return () => timers.forEach(clearInterval);
  });
  return () => {
    alive = false;
    controls.stop();
    polls();
  };
}
