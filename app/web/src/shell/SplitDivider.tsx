// The divider between two halves: drag with the primary button, or arrows, Home and End when focused.
import { useRef, type KeyboardEvent, type PointerEvent, type RefObject } from "react";
import { clampRatio, ratioBounds, storeSplitRatio } from "./split";

interface Props {
  ratio: number;
  setRatio: (r: number) => void;
  container: RefObject<HTMLElement | null>;
}

const widthOf = (el: HTMLElement | null) => el?.getBoundingClientRect().width ?? 0;

export function SplitDivider({ ratio, setRatio, container }: Props) {
  const dragging = useRef(false);
  const latest = useRef(ratio);
  latest.current = ratio;

  const set = (r: number, store: boolean) => {
    const next = clampRatio(r, widthOf(container.current));
    latest.current = next;
    setRatio(next);
    if (store) storeSplitRatio(next);
  };

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.currentTarget.setPointerCapture?.(e.pointerId);
    dragging.current = true;
    document.body.classList.add("split-resizing");
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    if (!dragging.current || !container.current) return;
    const box = container.current.getBoundingClientRect();
    if (box.width > 0) set((e.clientX - box.left) / box.width, false);
  };
  const end = (e: PointerEvent<HTMLDivElement>) => {
    if (!dragging.current) return;
    dragging.current = false;
    document.body.classList.remove("split-resizing");
    e.currentTarget.releasePointerCapture?.(e.pointerId);
    storeSplitRatio(latest.current);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const step = e.shiftKey ? 0.1 : 0.02;
    const { min, max } = ratioBounds(widthOf(container.current));
    const next =
      e.key === "ArrowLeft"
        ? ratio - step
        : e.key === "ArrowRight"
          ? ratio + step
          : e.key === "Home"
            ? min
            : e.key === "End"
              ? max
              : null;
    if (next === null) return;
    e.preventDefault();
    set(next, true);
  };

  return (
    <div
      className="pln-split-divider"
      role="separator"
      aria-orientation="vertical"
      aria-label="Resize halves"
      aria-valuemin={20}
      aria-valuemax={80}
      aria-valuenow={Math.round(ratio * 100)}
      tabIndex={0}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={end}
      onPointerCancel={end}
      onKeyDown={onKeyDown}
    />
  );
}
