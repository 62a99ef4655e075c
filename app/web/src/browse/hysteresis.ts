// The toolbar's state rules, kept apart from the DOM so they can be checked with plain numbers.
export const STICK_HYSTERESIS = 8;
export const WRAP_TOLERANCE = 8;

/** Stuck once the sentinel passes above the line; unstuck only when it is 8 px below it again. */
export function nextStuck(stuck: boolean, sentinelTop: number, line: number): boolean {
  if (!stuck) return sentinelTop < line;
  return sentinelTop < line + STICK_HYSTERESIS;
}

export interface CompactState {
  compact: boolean;
  wrapWidth: number;
}

/** Compacts when the children wrap; stays compact while the toolbar is no wider than when it wrapped. */
export function nextCompact(s: CompactState, width: number, childTops: number[]): CompactState {
  if (s.compact) return width > s.wrapWidth ? { compact: false, wrapWidth: 0 } : s;
  const first = childTops[0];
  const wraps = first !== undefined && childTops.some((t) => Math.abs(t - first) > WRAP_TOLERANCE);
  return wraps ? { compact: true, wrapWidth: width } : s;
}

/** The horizontal wheel: sums a gesture's deltas and steps once when they reach 50 either way. */
export const WHEEL_STEP = 50;
export const WHEEL_GESTURE_END_MS = 220;

export interface WheelState {
  sum: number;
  done: boolean;
  lastAt: number;
}

export const WHEEL_IDLE: WheelState = { sum: 0, done: false, lastAt: -Infinity };

export function wheelStep(s: WheelState, dx: number, at: number): { state: WheelState; step: -1 | 0 | 1 } {
  const base = at - s.lastAt > WHEEL_GESTURE_END_MS ? WHEEL_IDLE : s;
  if (base.done) return { state: { ...base, lastAt: at }, step: 0 };
  const sum = base.sum + dx;
  if (Math.abs(sum) >= WHEEL_STEP) return { state: { sum: 0, done: true, lastAt: at }, step: sum > 0 ? 1 : -1 };
  return { state: { sum, done: false, lastAt: at }, step: 0 };
}
