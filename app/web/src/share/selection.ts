// The Send tab's pick, by item path: kept while the front end runs, so leaving the Share page and coming back
// finds it as it was.
import { useSyncExternalStore } from "react";
import type { SendItem } from "../api/share";
import { moduleState } from "../store/moduleState";

export type Picked = ReadonlyMap<string, SendItem>;

let picked: Picked;
let subscribers: Set<() => void>;
moduleState(() => {
  picked = new Map();
  subscribers = new Set();
});

export const currentPick = () => picked;
export function setPick(next: Picked): void {
  picked = next;
  for (const fn of [...subscribers]) fn();
}
const subscribe = (fn: () => void) => {
  subscribers.add(fn);
  return () => void subscribers.delete(fn);
};
export const usePick = () => useSyncExternalStore(subscribe, currentPick);

export function withItems(from: Picked, items: readonly SendItem[], on: boolean): Picked {
  const next = new Map(from);
  for (const i of items) {
    if (on) next.set(i.path, i);
    else next.delete(i.path);
  }
  return next;
}
