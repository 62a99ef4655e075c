// Newly pressed buttons and held-button repeats, per controller, frame by frame.
export interface PressState {
  held: Set<number>;
  /** Held when tracking began (reader opened, controller connected): ignored until released. */
  blocked: Set<number>;
  nextRepeat: Map<number, number>;
}

export const newPressState = (): PressState => ({ held: new Set(), blocked: new Set(), nextRepeat: new Map() });

/** Everything held now waits for its release. */
export function blockHeld(s: PressState, held: Set<number>): void {
  s.blocked = new Set(held);
  s.held = new Set(held);
  s.nextRepeat.clear();
}

/**
 * The buttons that act this frame: each newly held one once, and those `repeats` gives timings for again
 * after `first` ms and then every `every` ms while held.
 */
export function pressStep(
  s: PressState,
  held: Set<number>,
  now: number,
  repeats: (button: number) => { first: number; every: number } | null,
): number[] {
  const fired: number[] = [];
  for (const b of [...s.blocked]) if (!held.has(b)) s.blocked.delete(b);
  for (const b of [...s.nextRepeat.keys()]) if (!held.has(b)) s.nextRepeat.delete(b);
  for (const b of held) {
    if (s.blocked.has(b)) continue;
    const timing = repeats(b);
    if (!s.held.has(b)) {
      fired.push(b);
      if (timing) s.nextRepeat.set(b, now + timing.first);
    } else {
      const due = s.nextRepeat.get(b);
      if (timing && due !== undefined && now >= due) {
        fired.push(b);
        s.nextRepeat.set(b, Math.max(due + timing.every, now - timing.every + 1));
      }
    }
  }
  s.held = new Set(held);
  return fired;
}
