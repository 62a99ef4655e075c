// What the root does for the phone remote, for as long as the window runs inside the shell: its runner, whose
// code loads once the window has started.
import { useEffect, useRef } from "react";
import { isDesktop } from "../transport/desktop";
import type { RemoteInputs } from "./runner";

export function useRemoteRoot(inputs: RemoteInputs): void {
  const live = useRef(inputs);
  live.current = inputs;
  useEffect(() => {
    if (!isDesktop) return;
    let stop: (() => void) | null = null;
    let alive = true;
    import("./runner")
      .then((m) => {
        if (alive) stop = m.startRemote(live);
      })
      .catch((e: unknown) => console.warn("the phone remote's code did not load:", e));
    return () => {
      alive = false;
      stop?.();
    };
  }, []);
}
