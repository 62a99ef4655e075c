// The on-screen keyboard: opens when a text field takes focus right after controller input, types into it
// as the field's own input events, and holds the controller away from app navigation while open.
import { useEffect, useRef, useState } from "react";
import { lockInput, padActivity, unlockInput } from "../../gamepad/activity";
import { BTN, buttonName, heldButtons, padKind, STICK_OFF, stickStep } from "../../gamepad/buttons";
import { isTextField } from "../../gamepad/focusables";
import { deleteBack, keyRows, moveKey, typeText, type KeyPos, type Layout } from "../../gamepad/keyboardLayout";
import { newPressState, pressStep, blockHeld } from "../../gamepad/presses";
import { pressKey } from "../../gamepad/controller";

const LOCK = "keyboard";
const OPEN_WITHIN_MS = 700;
const RELEASE_WAIT_MS = 3000;
const REPEATING = new Set<number>([BTN.UP, BTN.DOWN, BTN.LEFT, BTN.RIGHT, BTN.X, BTN.LB, BTN.RB]);
const DIRS: Record<number, "up" | "down" | "left" | "right"> = {
  [BTN.UP]: "up",
  [BTN.DOWN]: "down",
  [BTN.LEFT]: "left",
  [BTN.RIGHT]: "right",
};

type Field = HTMLInputElement | HTMLTextAreaElement;

/** Sets the value the way typing does, so the field's owner hears an input event. */
function setFieldValue(field: Field, value: string, caret: number): void {
  const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value")?.set?.call(field, value);
  field.dispatchEvent(new Event("input", { bubbles: true }));
  try {
    field.setSelectionRange(caret, caret);
  } catch {
    /* some input types have no selection */
  }
}

const firstPad = () => [...(navigator.getGamepads?.() ?? [])].find((p): p is Gamepad => !!p);

/** Keeps the lock after closing until every button is up, so the closing press does nothing in the app. */
function releaseLockWhenUp(): void {
  const until = performance.now() + RELEASE_WAIT_MS;
  const check = () => {
    const pad = firstPad();
    if (!pad || heldButtons(pad, STICK_OFF).size === 0 || performance.now() > until) return unlockInput(LOCK);
    requestAnimationFrame(check);
  };
  requestAnimationFrame(check);
}

function legend(kind: ReturnType<typeof padKind>): string {
  const n = (b: number) => buttonName(kind, b);
  return [
    [n(BTN.A), "Type"],
    [n(BTN.X), "Delete"],
    [n(BTN.Y), "Space"],
    [`${n(BTN.LB)}/${n(BTN.RB)}`, "Cursor"],
    [n(BTN.LT), "Shift"],
    [n(BTN.RT), "Symbols"],
    [n(BTN.START), "Done"],
    [n(BTN.B), "Close"],
  ]
    .map(([b, w]) => `${b} ${w}`)
    .join(" · ");
}

export function OnScreenKeyboard() {
  const [field, setField] = useState<Field | null>(null);
  const [layout, setLayout] = useState<Layout>("lower");
  const [shiftOnce, setShiftOnce] = useState(false);
  const [at, setAt] = useState<KeyPos>({ row: 1, index: 0 });
  const [, redraw] = useState(0);
  const state = useRef({ layout, shiftOnce, at });
  state.current = { layout, shiftOnce, at };

  useEffect(() => {
    const onFocus = (e: FocusEvent) => {
      const a = padActivity();
      if (isTextField(e.target as Element) && a.active && performance.now() - a.at <= OPEN_WITHIN_MS) {
        lockInput(LOCK);
        setField(e.target as Field);
      }
    };
    document.addEventListener("focusin", onFocus);
    return () => document.removeEventListener("focusin", onFocus);
  }, []);

  useEffect(() => {
    if (!field) return;
    const presses = newPressState();
    const pad0 = firstPad();
    if (pad0) blockHeld(presses, heldButtons(pad0, STICK_OFF));
    let frame = 0;
    const close = (enter: boolean) => {
      setField(null);
      setLayout("lower");
      setShiftOnce(false);
      if (enter) pressKey("Enter", field);
      field.blur();
      releaseLockWhenUp();
    };
    const type = (text: string) => {
      const [v, caret] = typeText(
        field.value,
        field.selectionStart ?? field.value.length,
        field.selectionEnd ?? field.value.length,
        text,
      );
      setFieldValue(field, v, caret);
      if (state.current.shiftOnce) {
        setShiftOnce(false);
        setLayout("lower");
      }
    };
    const act = (b: number) => {
      const { layout: l, at: pos } = state.current;
      const rows = keyRows(l);
      if (DIRS[b]) return setAt(moveKey(rows, pos, DIRS[b]));
      if (b === BTN.A) {
        const key = rows[pos.row][pos.index];
        if (key.action === "shift") return toggleShift();
        if (key.action === "symbols") return setLayout(l === "symbols" ? "lower" : "symbols");
        if (key.action === "delete") return del();
        if (key.action === "done") return close(true);
        return type(key.text ?? "");
      }
      if (b === BTN.X) return del();
      if (b === BTN.Y) return type(" ");
      if (b === BTN.LB || b === BTN.RB) {
        const p = Math.max(0, Math.min(field.value.length, (field.selectionStart ?? 0) + (b === BTN.RB ? 1 : -1)));
        field.setSelectionRange?.(p, p);
        return redraw((n) => n + 1);
      }
      if (b === BTN.LT) return toggleShift();
      if (b === BTN.RT) return setLayout(l === "symbols" ? "lower" : "symbols");
      if (b === BTN.START) return close(true);
      if (b === BTN.B) return close(false);
    };
    const toggleShift = () => {
      const on = state.current.layout !== "upper";
      setLayout(on ? "upper" : "lower");
      setShiftOnce(on);
    };
    const del = () => {
      const [v, caret] = deleteBack(
        field.value,
        field.selectionStart ?? field.value.length,
        field.selectionEnd ?? field.value.length,
      );
      setFieldValue(field, v, caret);
    };
    let stick = STICK_OFF;
    const tick = (now: number) => {
      const pad = firstPad();
      if (pad) {
        stick = stickStep(stick, pad.axes[0] ?? 0, pad.axes[1] ?? 0);
        const held = heldButtons(pad, stick);
        for (const b of pressStep(presses, held, now, (x) => (REPEATING.has(x) ? { first: 380, every: 110 } : null)))
          act(b);
      }
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [field]);

  if (!field) return null;
  const rows = keyRows(layout);
  const caret = field.selectionStart ?? field.value.length;
  const text = field.value;
  return (
    <div className="pln-osk" role="dialog" aria-label="On-screen keyboard">
      <div className="pln-osk-text">
        {text ? (
          <>
            {text.slice(0, caret)}
            <span className="pln-osk-caret" />
            {text.slice(caret)}
          </>
        ) : (
          <span className="pln-dim">{field.placeholder || "Type…"}</span>
        )}
      </div>
      {rows.map((row, r) => (
        <div key={r} className="pln-osk-row">
          {row.map((k, i) => (
            <span
              key={`${k.label}${i}`}
              className={`pln-osk-key${at.row === r && at.index === i ? " pln-active" : ""}`}
              style={{ gridColumn: `${k.col + 1} / span ${k.span}` }}
            >
              {k.label}
            </span>
          ))}
        </div>
      ))}
      <div className="pln-osk-legend pln-dim">{legend(padKind(firstPad()?.id ?? ""))}</div>
    </div>
  );
}
