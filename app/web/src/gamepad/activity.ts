// Whether the controller was used last, and who holds the controller away from app navigation.
export interface PadActivity {
  active: boolean;
  at: number;
}

let activity: PadActivity = { active: false, at: 0 };
const listeners = new Set<(a: PadActivity) => void>();
const locks = new Set<string>();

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

export function resetPadStateForTests(): void {
  activity = { active: false, at: 0 };
  listeners.clear();
  locks.clear();
}
