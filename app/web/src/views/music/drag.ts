// Dragging a floating surface: starts after a few pixels of movement (at once from its grip), reports the
// movement from where it began, and swallows the click that ends a drag.
import type { PointerEvent as ReactPointerEvent } from "react";

export interface DragOptions {
  threshold: number;
  /** Starts without waiting for the threshold (a press on the grip). */
  immediate?: boolean;
  onMove(dx: number, dy: number): void;
  onEnd(): void;
}

/** A press on a button, slider or field is theirs, not a drag's, unless it is on the grip or on a control that
 *  is most of the surface (marked data-drag-through: the disc's artwork), whose click only counts without a drag. */
export function pressIsOwn(target: EventTarget | null, grip: Element | null): boolean {
  const el = target instanceof Element ? target : null;
  if (!el || (grip && grip.contains(el)) || el.closest("[data-drag-through]")) return false;
  return !!el.closest("button, input, select, textarea, a, [role='slider']");
}

export function startDrag(ev: ReactPointerEvent, o: DragOptions): void {
  if (ev.button !== 0) return;
  const x0 = ev.clientX;
  const y0 = ev.clientY;
  let moving = !!o.immediate;
  let moved = false;
  const move = (e: PointerEvent) => {
    const dx = e.clientX - x0;
    const dy = e.clientY - y0;
    if (!moving && Math.hypot(dx, dy) < o.threshold) return;
    moving = true;
    moved = moved || dx !== 0 || dy !== 0;
    o.onMove(dx, dy);
  };
  const up = () => {
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", up);
    window.removeEventListener("pointercancel", up);
    if (!moving) return;
    o.onEnd();
    if (!moved) return;
    // The click that ends the drag does nothing else.
    const swallow = (e: Event) => {
      e.stopPropagation();
      e.preventDefault();
    };
    window.addEventListener("click", swallow, { capture: true, once: true });
    setTimeout(() => window.removeEventListener("click", swallow, { capture: true }), 0);
  };
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", up);
  window.addEventListener("pointercancel", up);
}

/** The arrow keys' step: 16 px, 64 px with Shift; null for any other key. */
export function arrowStep(e: { key: string; shiftKey: boolean }): [number, number] | null {
  const step = e.shiftKey ? 64 : 16;
  switch (e.key) {
    case "ArrowLeft":
      return [-step, 0];
    case "ArrowRight":
      return [step, 0];
    case "ArrowUp":
      return [0, -step];
    case "ArrowDown":
      return [0, step];
    default:
      return null;
  }
}
