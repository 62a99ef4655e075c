// The controller for the whole run: its code loads when the first one connects (or one is connected at start)
// and then answers the controller for the rest of the run.
import { useEffect, useRef, useSyncExternalStore } from "react";
import type { GamepadHost } from "./controller";

export type { GamepadHost } from "./controller";

type Controller = typeof import("./controller");
let controller: Controller | null = null;
let loading: Promise<Controller> | null = null;
const listeners = new Set<() => void>();

/** Loads the controller's code once; the frame then draws the controller's hints and keyboard. */
export function loadGamepadController(): Promise<Controller> {
  loading ??= import("./controller").then(
    (m) => {
      controller = m;
      listeners.forEach((l) => l());
      return m;
    },
    (e: unknown) => {
      loading = null;
      throw e;
    },
  );
  return loading;
}

/** Whether the controller's code is loaded: a controller was connected this run. */
export const useGamepadLoaded = (): boolean =>
  useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => void listeners.delete(l);
    },
    () => controller !== null,
  );

export function useGamepad(host: GamepadHost): void {
  const live = useRef(host);
  live.current = host;

  useEffect(() => {
    if (typeof navigator === "undefined" || typeof navigator.getGamepads !== "function") return;
    let stop: (() => void) | null = null;
    let alive = true;
    // Connections heard while the code loads; the controller answers each as its own once it runs.
    const early: Event[] = [];
    const begin = (c: Controller) => {
      if (!alive || stop) return;
      window.removeEventListener("gamepadconnected", onConnect);
      stop = c.startGamepad(live, early.splice(0));
    };
    const load = () =>
      loadGamepadController()
        .then(begin)
        .catch((e: unknown) => console.warn("the controller's code did not load:", e));
    const onConnect = (e: Event) => {
      early.push(e);
      void load();
    };
    if (controller) begin(controller);
    else {
      window.addEventListener("gamepadconnected", onConnect);
      if ([...navigator.getGamepads()].some((p) => !!p)) void load();
    }
    return () => {
      alive = false;
      window.removeEventListener("gamepadconnected", onConnect);
      stop?.();
    };
  }, []);
}
