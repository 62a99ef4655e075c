// The root's one flow engine. Its code loads when a flow or a run is stored (at start, or when one appears
// later) or when the Flows view opens; then the engine is made once, fed the current inputs, loaded (which
// resumes a stored run and fires the start-up trigger) and told about every change of the downloads queue.
import { useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import { FLOWS_KEY, FLOWS_RUN_KEY } from "../store/keys";
import { readJson } from "../store/storage";
import { visibleInterval } from "../transport/visibleInterval";
import type { EngineInputs, FlowEngine } from "./engine";
import type { FlowServices } from "./services";

export interface FlowEngineApi {
  /** Null until the engine's code is loaded. */
  engine: FlowEngine | null;
  /** Changes with every change of the run record, so views that show it draw again. */
  version: number;
  busy: boolean;
}

interface EngineCode {
  FlowEngine: typeof FlowEngine;
  desktopServices: () => FlowServices;
}

let code: EngineCode | null = null;
let loading: Promise<void> | null = null;
const waiting = new Set<() => void>();

/** Loads the engine's code once; the root makes its engine when it arrives. */
export function loadFlowEngine(): Promise<void> {
  loading ??= Promise.all([import("./engine"), import("./services")]).then(
    ([e, s]) => {
      code = { FlowEngine: e.FlowEngine, desktopServices: s.desktopServices };
      waiting.forEach((l) => l());
    },
    (e: unknown) => {
      loading = null;
      throw e;
    },
  );
  return loading;
}

const loadQuietly = () =>
  void loadFlowEngine().catch((e: unknown) => console.warn("the flow engine's code did not load:", e));

const onCode = (l: () => void) => {
  waiting.add(l);
  return () => void waiting.delete(l);
};
const readCode = () => code;

/** A flow or a run in storage wants the engine: a trigger to watch, a run to resume or show. */
function flowsStored(): boolean {
  const flows = readJson(FLOWS_KEY);
  return (Array.isArray(flows) && flows.length > 0) || readJson(FLOWS_RUN_KEY) !== null;
}
/** As often as the engine's own clock looks at the triggers. */
const LOOK_FOR_FLOWS_MS = 30_000;

interface Box {
  engine: FlowEngine;
  version: number;
  subscribe: (cb: () => void) => () => void;
  read: () => number;
}
const noBox = () => () => {};
const noVersion = () => 0;

export function useFlowEngine(inputs: EngineInputs, services?: FlowServices): FlowEngineApi {
  const live = useRef(inputs);
  live.current = inputs;
  const loaded = useSyncExternalStore(onCode, readCode);
  const made = useRef<Box | null>(null);
  if (!made.current && loaded) {
    const engine = new loaded.FlowEngine(() => live.current, services ?? loaded.desktopServices());
    const box: Box = { engine, version: 0, subscribe: (cb) => engine.subscribe(cb), read: () => box.version };
    engine.subscribe(() => box.version++);
    made.current = box;
  }
  const box = made.current;
  useEffect(() => {
    if (loaded) return;
    if (flowsStored()) {
      loadQuietly();
      return;
    }
    // A flow made in another window or arriving with synced settings; looked for again as the window shows.
    return visibleInterval(() => flowsStored() && loadQuietly(), LOOK_FOR_FLOWS_MS);
  }, [loaded]);
  const version = useSyncExternalStore(box?.subscribe ?? noBox, box?.read ?? noVersion);
  useEffect(() => {
    if (!box) return;
    box.engine.load();
    return () => box.engine.dispose();
  }, [box]);
  const items = inputs.downloads.items;
  useEffect(() => box?.engine.downloadsChanged(items), [box, items]);
  const engine = box?.engine ?? null;
  const busy = engine?.busy ?? false;
  return useMemo(() => ({ engine, version, busy }), [engine, version, busy]);
}
