// What the root does for Suwayomi: reads the password once, switches an idle managed server off every 30 s
// tick (never while Plugins shows), tells of wakes, and starts or stops the managed server with sign-in and
// sign-out.
import { useEffect, useRef } from "react";
import type { ToastApi } from "../controls/toasts";
import { isDesktop } from "../transport/desktop";
import { useWindowEvent } from "../transport/windowEvents";
import {
  ensureManagedRunning,
  idleStopIfDue,
  managedStop,
  markSuwayomiActivity,
  minutesText,
  onWake,
  readAutoOffMinutes,
  rememberPassword,
} from "./suwayomi";

export const IDLE_TICK_MS = 30_000;

export interface SuwayomiRootInputs {
  toasts: ToastApi;
  openPlugins: () => void;
  /** The Plugins view shows in either half. */
  pluginsShown: boolean;
  /** The signed-in user's id; null when nobody is signed in. */
  userId?: string | null;
}

/** One tick of the idle auto-off; whether it switched the server off. */
export async function idleAutoOffTick(pluginsShown: boolean, toasts: Pick<ToastApi, "push">): Promise<boolean> {
  const minutes = readAutoOffMinutes();
  if (minutes === 0) return false;
  if (pluginsShown) {
    markSuwayomiActivity();
    return false;
  }
  if (!(await idleStopIfDue(minutes))) return false;
  toasts.push(
    `Suwayomi turned off after ${minutesText(minutes)} without use. It starts again when needed.`,
    "info",
    7000,
  );
  return true;
}

export function useSuwayomiRoot({ toasts, openPlugins, pluginsShown, userId }: SuwayomiRootInputs): void {
  const live = useRef({ toasts, openPlugins, pluginsShown });
  live.current = { toasts, openPlugins, pluginsShown };

  useEffect(() => {
    if (!isDesktop) return;
    void rememberPassword();
    const tick = setInterval(() => void idleAutoOffTick(live.current.pluginsShown, live.current.toasts), IDLE_TICK_MS);
    let notice: number | null = null;
    const stopWake = onWake((starting, ok) => {
      const t = live.current.toasts;
      if (starting) {
        notice = t.push("Starting Suwayomi…", "info", 0);
        return;
      }
      if (notice !== null) t.dismiss(notice);
      notice = null;
      if (ok === false)
        t.push("Suwayomi didn't start. Try again from Plugins.", "error", 9000, {
          label: "Plugins",
          onClick: () => live.current.openPlugins(),
        });
    });
    return () => {
      clearInterval(tick);
      stopWake();
    };
  }, []);

  useEffect(() => {
    if (isDesktop && userId) void ensureManagedRunning();
  }, [userId]);
  useWindowEvent("pagelin:signout", () => void managedStop());
}
