// When the machine must stay awake: a set of named reasons and the user's setting decide; the back end is
// told only when the decision changes.
import { useSyncExternalStore } from "react";
import { setKeepAwake } from "../api/shell";
import { readFlag, writeFlag } from "../store/storage";
import { KEEP_AWAKE_KEY } from "../store/keys";
import { moduleState } from "../store/moduleState";

export type KeepAwakeReason = "jobs" | "translate" | "downloads";

const reasons = new Set<KeepAwakeReason>();
let active!: boolean;
const subscribers = new Set<() => void>();
moduleState(() => {
  reasons.clear();
  active = false;
  subscribers.clear();
});

function evaluate(): void {
  const desired = getKeepAwakeSetting() && reasons.size > 0;
  if (desired === active) return;
  active = desired;
  setKeepAwake(desired);
  for (const s of [...subscribers]) {
    try {
      s();
    } catch {
      /* a subscriber's failure is its own */
    }
  }
}

export function setKeepAwakeReason(name: KeepAwakeReason, present: boolean): void {
  const had = reasons.has(name);
  if (had === present) return;
  if (present) reasons.add(name);
  else reasons.delete(name);
  evaluate();
}

export const getKeepAwakeSetting = (): boolean => readFlag(KEEP_AWAKE_KEY, true);

export function setKeepAwakeSetting(on: boolean): void {
  writeFlag(KEEP_AWAKE_KEY, on);
  evaluate();
}

export const isKeepAwakeActive = (): boolean => active;

export function subscribeKeepAwake(cb: () => void): () => void {
  subscribers.add(cb);
  return () => subscribers.delete(cb);
}

export const useKeepAwakeActive = (): boolean => useSyncExternalStore(subscribeKeepAwake, isKeepAwakeActive);
