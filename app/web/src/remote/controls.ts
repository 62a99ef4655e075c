// The phone's orders about its downloads and remote jobs, taken every 4 s. This loop is the only taker: a take
// empties the server's queue, so a second taker would lose orders. Each feature that owns targets answers the
// orders it recognises; "cancel" falls through to the remote jobs.
import type { DownloadControl } from "../api/remote";
import { isRecord } from "../store/storage";

export const CONTROL_MS = 4000;

/** Handles the order and answers true, or answers false when it names nothing of the feature's. */
export type ControlTarget = (control: DownloadControl) => boolean;

export interface ControlLoop {
  /** One cycle; a take still out makes this one do nothing, so cycles never overlap. */
  cycle(): Promise<void>;
  stop(): void;
}

export function controlLoop(
  take: () => Promise<DownloadControl[]>,
  targets: () => readonly ControlTarget[],
  cancelJob: (id: string) => boolean,
): ControlLoop {
  let taking = false;
  let stopped = false;
  const handle = (c: DownloadControl) => {
    for (const target of targets()) if (target(c)) return;
    // Pause, resume and clear concern downloads only.
    if (c.action === "cancel") cancelJob(c.id);
  };
  return {
    async cycle() {
      if (taking || stopped) return;
      taking = true;
      let controls: unknown;
      try {
        controls = await take();
      } catch {
        controls = [];
      } finally {
        taking = false;
      }
      if (!Array.isArray(controls)) return;
      for (const c of controls) {
        if (stopped) return;
        if (!isRecord(c) || typeof c.id !== "string" || typeof c.action !== "string") continue;
        try {
          handle(c as unknown as DownloadControl);
        } catch {
          /* one bad order does not cost the others */
        }
      }
    },
    stop() {
      stopped = true;
    },
  };
}
