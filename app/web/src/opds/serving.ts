// Whether the catalogue server runs, as this window last started, stopped or asked it. A phone reaches the
// program only through that server, so what waits for a phone (its tasks, orders, download requests, the
// music state it reads) polls only while the server runs: an idle window with sharing off wakes for nothing.
import { moduleState } from "../store/moduleState";

type Watcher = (on: boolean) => void;

let running = false;
let watchers = new Set<Watcher>();
moduleState(() => {
  running = false;
  watchers = new Set();
});

export const serverRunning = (): boolean => running;

/** What the back end answered about the server: a change tells every watcher. */
export function noteServer(on: boolean): void {
  if (on === running) return;
  running = on;
  for (const w of [...watchers]) w(on);
}

/** Runs `start` while the server runs (at once if it does, and again at each start) and the stop it answers
 *  when the server stops. Answers the caller's own stop. */
export function whileServing(start: () => () => void): () => void {
  let stop: (() => void) | null = running ? start() : null;
  const watch: Watcher = (on) => {
    if (on && !stop) stop = start();
    else if (!on && stop) {
      stop();
      stop = null;
    }
  };
  watchers.add(watch);
  return () => {
    watchers.delete(watch);
    stop?.();
    stop = null;
  };
}
