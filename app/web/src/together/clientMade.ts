// Whether this run has made its room client: the root's room hooks and the client's code load with the first
// client (the reader's room panel, a join or a new room), not at start.
import { moduleState } from "../store/moduleState";

let made!: boolean;
const listeners = new Set<() => void>();
moduleState(() => {
  made = false;
});

export const roomClientMade = () => made;

export function onRoomClientMade(l: () => void): () => void {
  listeners.add(l);
  return () => void listeners.delete(l);
}

/** Told by `roomClient()`, which views call while they draw: the root hears it after that draw. */
export function noteRoomClientMade(): void {
  if (made) return;
  made = true;
  queueMicrotask(() => listeners.forEach((l) => l()));
}
