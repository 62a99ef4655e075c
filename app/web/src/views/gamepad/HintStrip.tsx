// The strip at the bottom naming what the controller's buttons do here; only while the controller was used last.
import { useEffect, useState } from "react";
import { onPadActivity, padActivity } from "../../gamepad/activity";
import { readBindings, type ReaderAction } from "../../gamepad/bindings";
import { BTN, buttonName, FACE_COLOURS, padKind, type PadKind } from "../../gamepad/buttons";
import { isTextField, topLayer } from "../../gamepad/focusables";

const DPAD = new Set<number>([BTN.UP, BTN.DOWN, BTN.LEFT, BTN.RIGHT]);
const READER_SHOWN_MS = 3500;
const REEVALUATE_MS = 250;

type Hint = [button: string, word: string, colour?: string];

function firstBound(kind: PadKind, actions: ReaderAction[]): string | null {
  const b = readBindings();
  const all = actions.flatMap((a) => b[a]);
  const pick = all.find((n) => !DPAD.has(n)) ?? all[0];
  return pick === undefined ? null : buttonName(kind, pick);
}

export function hintsFor(kind: PadKind, view: string, ctx: { typing: boolean; layer: boolean }): Hint[] {
  const n = (i: number): Hint[0] => buttonName(kind, i);
  const face = FACE_COLOURS[kind] ?? [];
  if (view === "reader") {
    const rows: [ReaderAction[], string][] = [
      [["nextPage", "prevPage"], "Page"],
      [["nextChapter", "prevChapter"], "Chapter"],
      [["autoTurn"], "Auto-turn"],
      [["fullscreen"], "Fullscreen"],
      [["exit"], "Exit"],
    ];
    const out: Hint[] = [];
    for (const [actions, word] of rows) {
      const b = firstBound(kind, actions);
      if (b) out.push([b, word]);
      if (word === "Chapter") out.push(["D-pad", "Scroll"]);
    }
    return out;
  }
  if (ctx.typing) return [[n(BTN.B), "Done typing", face[1]]];
  if (ctx.layer)
    return [
      ["D-pad", "Move"],
      [n(BTN.A), "Select", face[0]],
      [n(BTN.B), "Close", face[1]],
    ];
  return [
    ["D-pad", "Move"],
    [n(BTN.A), "Select", face[0]],
    ...(view !== "library" ? [[n(BTN.B), "Back", face[1]] as Hint] : []),
    [`${n(BTN.LB)}/${n(BTN.RB)}`, "Section"],
    [n(BTN.RS), "Scroll"],
    [n(BTN.START), "Search"],
  ];
}

export function GamepadHints({ activeView }: { activeView: string }) {
  const [active, setActive] = useState(() => padActivity().active);
  const [hints, setHints] = useState<Hint[] | null>(null);
  useEffect(() => onPadActivity((a) => setActive(a.active)), []);
  useEffect(() => {
    if (!active) return setHints(null);
    const evaluate = () => {
      const a = padActivity();
      const pad = [...(navigator.getGamepads?.() ?? [])].find((p) => !!p);
      if (!a.active || !pad || document.querySelector(".pln-osk")) return setHints(null);
      if (activeView === "reader" && performance.now() - a.at > READER_SHOWN_MS) return setHints(null);
      setHints(
        hintsFor(padKind(pad.id), activeView, { typing: isTextField(document.activeElement), layer: !!topLayer() }),
      );
    };
    evaluate();
    const timer = setInterval(evaluate, REEVALUATE_MS);
    return () => clearInterval(timer);
  }, [active, activeView]);
  if (!hints) return null;
  return (
    <div className="pln-pad-hints" aria-hidden="true">
      {hints.map(([button, word, colour]) => (
        <span key={word} className="pln-pad-hint">
          <kbd style={colour ? { color: colour } : undefined}>{button}</kbd> {word}
        </span>
      ))}
    </div>
  );
}
