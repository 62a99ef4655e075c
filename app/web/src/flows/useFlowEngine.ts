// The root's one flow engine: made once, fed the current inputs, loaded when the window starts and told
// about every change of the downloads queue.
import { useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import { FlowEngine, type EngineInputs } from "./engine";
import { desktopServices, type FlowServices } from "./services";

export interface FlowEngineApi {
  engine: FlowEngine;
  /** Changes with every change of the run record, so views that show it draw again. */
  version: number;
  busy: boolean;
}

interface Box {
  engine: FlowEngine;
  version: number;
  subscribe: (cb: () => void) => () => void;
  read: () => number;
}

export function useFlowEngine(inputs: EngineInputs, services?: FlowServices): FlowEngineApi {
  const live = useRef(inputs);
  live.current = inputs;
  const made = useRef<Box | null>(null);
  if (!made.current) {
    const engine = new FlowEngine(() => live.current, services ?? desktopServices());
    const box: Box = { engine, version: 0, subscribe: (cb) => engine.subscribe(cb), read: () => box.version };
    engine.subscribe(() => box.version++);
    made.current = box;
  }
  const box = made.current;
  const version = useSyncExternalStore(box.subscribe, box.read);
  useEffect(() => {
    box.engine.load();
    return () => box.engine.dispose();
  }, [box]);
  const items = inputs.downloads.items;
  useEffect(() => box.engine.downloadsChanged(items), [box, items]);
  const busy = box.engine.busy;
  return useMemo(() => ({ engine: box.engine, version, busy }), [box, version, busy]);
}
