// The connected controllers and their held buttons, for Settings: read every animation frame while shown.
import { useEffect, useState } from "react";
import { heldButtons, padKind, padName, STICK_OFF, type PadKind } from "./buttons";

export interface PadView {
  index: number;
  name: string;
  kind: PadKind;
  standard: boolean;
  held: number[];
}

function read(): PadView[] {
  if (typeof navigator === "undefined" || typeof navigator.getGamepads !== "function") return [];
  return [...navigator.getGamepads()]
    .filter((p): p is Gamepad => !!p && p.connected !== false)
    .map((p) => ({
      index: p.index,
      name: padName(p.id),
      kind: padKind(p.id),
      standard: p.mapping === "standard",
      held: [...heldButtons(p, STICK_OFF)].sort((a, b) => a - b),
    }));
}

const same = (a: PadView[], b: PadView[]) => JSON.stringify(a) === JSON.stringify(b);

export function usePads(): PadView[] {
  const [pads, setPads] = useState(read);
  useEffect(() => {
    let frame = 0;
    const tick = () => {
      const next = read();
      setPads((prev) => (same(prev, next) ? prev : next));
      frame = next.length ? requestAnimationFrame(tick) : 0;
    };
    const wake = () => {
      if (!frame) frame = requestAnimationFrame(tick);
    };
    wake();
    window.addEventListener("gamepadconnected", wake);
    window.addEventListener("gamepaddisconnected", wake);
    return () => {
      window.removeEventListener("gamepadconnected", wake);
      window.removeEventListener("gamepaddisconnected", wake);
      if (frame) cancelAnimationFrame(frame);
    };
  }, []);
  return pads;
}
