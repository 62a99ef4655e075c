// Finished transfers stay on the Share page ("Sent", "Received — Open") until the user dismisses them, for
// as long as the window runs.
import { useSyncExternalStore } from "react";
import { moduleState } from "../store/moduleState";

let dismissed: ReadonlySet<string>;
const listeners = new Set<() => void>();
moduleState(() => {
  dismissed = new Set();
});

export function dismissFinished(id: string): void {
  dismissed = new Set([...dismissed, id]);
  for (const l of listeners) l();
}

export function useDismissed(): ReadonlySet<string> {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => dismissed,
  );
}
