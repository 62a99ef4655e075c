// What the connect toast says the buttons do.
import { ACTIONS, type Bindings, type ReaderAction } from "./bindings";
import { BTN, buttonName, type PadKind } from "./buttons";

export function appSummary(kind: PadKind): string {
  const n = (b: number) => buttonName(kind, b);
  return `D-pad move · ${n(BTN.A)} select · ${n(BTN.B)} back · ${n(BTN.LB)} / ${n(BTN.RB)} sections`;
}

const ARROW: Record<number, string> = { [BTN.LEFT]: "←", [BTN.RIGHT]: "→" };

function groupButtons(kind: PadKind, b: Bindings, actions: ReaderAction[]): string {
  return actions
    .flatMap((a) => b[a])
    .filter((n) => n !== BTN.UP && n !== BTN.DOWN)
    .map((n) => ARROW[n] ?? buttonName(kind, n))
    .join(" / ");
}

export function readerSummary(kind: PadKind, b: Bindings): string {
  const groups: [ReaderAction[], string][] = [
    [["nextPage"], "next page"],
    [["prevPage"], "back"],
    [["prevChapter", "nextChapter"], "chapter"],
    [["autoTurn"], "auto-turn"],
    [["fullscreen"], "fullscreen"],
  ];
  const parts: string[] = [];
  for (const [actions, word] of groups) {
    const buttons = groupButtons(kind, b, actions);
    if (buttons) parts.push(`${buttons} ${word}`);
    if (word === "back" && (b.scrollUp.length || b.scrollDown.length)) parts.push("↑↓ scroll");
  }
  return parts.join(" · ");
}

export const actionLabel = (a: ReaderAction) => ACTIONS.find((x) => x.action === a)?.label ?? a;
