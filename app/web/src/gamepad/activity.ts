// Whether the controller was used last, and who holds the controller away from app navigation.
import { moduleState } from "../store/moduleState";

export interface PadActivity {
  active: boolean;
  at: number;
}

let activity!: PadActivity;
const listeners = new Set<(a: PadActivity) => void>();
const locks = new Set<string>();
moduleState(() => {
  activity = { active: false, at: 0 };
  listeners.clear();
  locks.clear();
});

export const padActivity = () => activity;
export function onPadActivity(cb: (a: PadActivity) => void): () => void {
  listeners.add(cb);
  return () => listeners.delete(cb);
}

export function markPadInput(now: number): void {
  const was = activity.active;
  activity = { active: true, at: now };
  if (!was) listeners.forEach((cb) => cb(activity));
}

export function clearPadActivity(): void {
  if (!activity.active) return;
  activity = { active: false, at: activity.at };
  listeners.forEach((cb) => cb(activity));
}

export const lockInput = (owner: string) => void locks.add(owner);
export const unlockInput = (owner: string) => void locks.delete(owner);
export const inputLocked = () => locks.size > 0;
