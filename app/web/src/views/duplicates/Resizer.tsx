// A draggable, keyboard-operable edge between two panes.
import { useRef } from "react";
import { clamp, resizeByKey } from "../../dedup/dedupModel";

interface Props {
  label: string;
  width: number;
  min: number;
  max: number;
  /** The arrow key (and pointer direction) that widens the pane: right for a left pane, left for a right one. */
  grows: "ArrowRight" | "ArrowLeft";
  onResize: (width: number) => void;
}

export function Resizer({ label, width, min, max, grows, onResize }: Props) {
  const drag = useRef<{ x: number; width: number } | null>(null);
  const sign = grows === "ArrowRight" ? 1 : -1;
  return (
    <div
      className="pln-dd-resizer"
      role="separator"
      aria-orientation="vertical"
      aria-label={label}
      aria-valuenow={width}
      aria-valuemin={min}
      aria-valuemax={max}
      title="Drag to resize"
      tabIndex={0}
      onKeyDown={(e) => {
        const next = resizeByKey(e.key, e.shiftKey, width, { min, max }, grows);
        if (next === null) return;
        e.preventDefault();
        onResize(next);
      }}
      onPointerDown={(e) => {
        drag.current = { x: e.clientX, width };
        e.currentTarget.setPointerCapture?.(e.pointerId);
        document.body.style.userSelect = "none";
      }}
      onPointerMove={(e) => {
        if (!drag.current) return;
        onResize(clamp(drag.current.width + sign * (e.clientX - drag.current.x), min, max));
      }}
      onPointerUp={() => {
        drag.current = null;
        document.body.style.userSelect = "";
      }}
    />
  );
}
