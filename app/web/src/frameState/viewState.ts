// Which views are on screen: one, or two side by side, and which half has the focus.
export type Half = "a" | "b";

export interface Halves {
  a: string;
  b: string | null;
}

export interface ViewState {
  halves: Halves;
  focused: Half;
}

export const INITIAL_VIEW_STATE: ViewState = { halves: { a: "library", b: null }, focused: "a" };

/** Held by the right half while a navigation decides where it goes. */
export const PLACEHOLDER = "\u0000placeholder";

const family = (id: string) => (id === "reader" ? "series" : id);
const other = (h: Half): Half => (h === "a" ? "b" : "a");

export const isSplit = (s: ViewState): boolean => s.halves.b !== null;

export function activeView(s: ViewState): string {
  return s.halves.b !== null ? (s.halves[s.focused] ?? s.halves.a) : s.halves.a;
}

/** The chrome counts the page as being in the reader when either half shows it. */
export const inReader = (s: ViewState): boolean => s.halves.a === "reader" || s.halves.b === "reader";

export function openView(s: ViewState, id: string): ViewState {
  let target: Half = isSplit(s) ? s.focused : "a";
  if (isSplit(s)) {
    const there = s.halves[other(target)];
    if (there !== null && family(there) === family(id)) target = other(target);
  }
  if (s.halves[target] === id && s.focused === target) return s;
  return { halves: { ...s.halves, [target]: id }, focused: target };
}

export function closeHalf(s: ViewState, half: Half): ViewState {
  if (!isSplit(s)) return s;
  return { halves: { a: s.halves[other(half)]!, b: null }, focused: "a" };
}

export function swapHalves(s: ViewState): ViewState {
  if (!isSplit(s)) return s;
  return { halves: { a: s.halves.b!, b: s.halves.a }, focused: other(s.focused) };
}

export function focusHalf(s: ViewState, half: Half): ViewState {
  if (!isSplit(s) || s.focused === half) return s;
  return { ...s, focused: half };
}

/**
 * Runs a navigation so that its view opens in the right half. `get`/`set` reach the live state, because the
 * navigation reads it synchronously.
 */
export function openInOtherHalf(get: () => ViewState, set: (s: ViewState) => void, go: () => void): void {
  const before = get();
  const wasSplit = isSplit(before);
  const previousB = before.halves.b;
  set({ halves: { a: before.halves.a, b: wasSplit ? before.halves.b : PLACEHOLDER }, focused: "b" });
  try {
    go();
  } finally {
    const after = get();
    if (after.halves.b === PLACEHOLDER) {
      set({ halves: { a: after.halves.a, b: previousB }, focused: wasSplit ? after.focused : "a" });
    }
  }
}
