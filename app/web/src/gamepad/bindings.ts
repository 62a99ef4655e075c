// Which controller buttons do which reader actions, as the user set them.
import { readJson, removeKey, writeJson } from "../store/storage";
import { BTN } from "./buttons";
import { GAMEPAD_BINDINGS_KEY } from "../store/keys";

export type ReaderAction =
  | "nextPage"
  | "prevPage"
  | "scrollDown"
  | "scrollUp"
  | "nextChapter"
  | "prevChapter"
  | "autoTurn"
  | "fullscreen"
  | "exit";
export type Bindings = Record<ReaderAction, number[]>;

export const ACTIONS: { action: ReaderAction; label: string }[] = [
  { action: "nextPage", label: "Next page" },
  { action: "prevPage", label: "Previous page" },
  { action: "scrollDown", label: "Scroll down" },
  { action: "scrollUp", label: "Scroll up" },
  { action: "nextChapter", label: "Next chapter" },
  { action: "prevChapter", label: "Previous chapter" },
  { action: "autoTurn", label: "Auto-turn on/off" },
  { action: "fullscreen", label: "Fullscreen" },
  { action: "exit", label: "Leave the reader" },
];

export const DEFAULT_BINDINGS: Bindings = {
  nextPage: [BTN.A, BTN.RIGHT, BTN.RB],
  prevPage: [BTN.B, BTN.LEFT, BTN.LB],
  scrollDown: [BTN.DOWN],
  scrollUp: [BTN.UP],
  nextChapter: [BTN.RT],
  prevChapter: [BTN.LT],
  autoTurn: [BTN.X],
  fullscreen: [BTN.Y],
  exit: [BTN.SELECT],
};

export function readBindings(): Bindings {
  const raw = readJson(GAMEPAD_BINDINGS_KEY);
  const stored = raw && typeof raw === "object" && !Array.isArray(raw) ? (raw as Record<string, unknown>) : {};
  const out = {} as Bindings;
  for (const { action } of ACTIONS) {
    const list = stored[action];
    out[action] = Array.isArray(list)
      ? list.filter((n): n is number => Number.isInteger(n) && n >= 0 && n <= 31)
      : [...DEFAULT_BINDINGS[action]];
  }
  return out;
}

const subscribers = new Set<() => void>();
export function onBindingsChanged(cb: () => void): () => void {
  subscribers.add(cb);
  return () => subscribers.delete(cb);
}
const notify = () => subscribers.forEach((cb) => cb());

export function writeBindings(b: Bindings): void {
  writeJson(GAMEPAD_BINDINGS_KEY, b);
  notify();
}

export function resetBindings(): void {
  removeKey(GAMEPAD_BINDINGS_KEY);
  notify();
}

/** A button does one thing: assigning it takes it off every other action first. */
export function assignButton(b: Bindings, action: ReaderAction, button: number): Bindings {
  const out = {} as Bindings;
  for (const { action: a } of ACTIONS) out[a] = b[a].filter((n) => n !== button);
  out[action] = [...out[action], button];
  return out;
}

export function unassignButton(b: Bindings, action: ReaderAction, button: number): Bindings {
  return { ...b, [action]: b[action].filter((n) => n !== button) };
}

/** Button → action; a button listed under several actions belongs to the last one listed. */
export function actionMap(b: Bindings): Map<number, ReaderAction> {
  const map = new Map<number, ReaderAction>();
  for (const { action } of ACTIONS) for (const n of b[action]) map.set(n, action);
  return map;
}
