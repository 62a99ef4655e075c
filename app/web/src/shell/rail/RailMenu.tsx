// The section's context menu: open it in the other half, or customise the sidebar. Closes on a press
// outside it and on Escape.
import { useEffect } from "react";
import { createPortal } from "react-dom";
import { isMac } from "../../controls/platform";

const altWord = isMac ? "⌥" : "Alt";

export interface MenuState {
  id: string;
  x: number;
  y: number;
}

interface Props {
  menu: MenuState;
  split: boolean;
  onClose: () => void;
  openInOtherHalf: (id: string) => void;
  customize: () => void;
}

export function RailMenu({ menu, split, onClose, openInOtherHalf, customize }: Props) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    const onDown = (e: MouseEvent) => !(e.target as Element).closest?.(".pln-rail-menu") && onClose();
    document.addEventListener("mousedown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [onClose]);

  return createPortal(
    <div
      key={`${menu.x},${menu.y}`}
      className="pln-rail-menu pln-menu"
      role="menu"
      ref={keepInView}
      style={{ left: menu.x, top: menu.y }}
    >
      <button
        type="button"
        role="menuitem"
        onClick={() => {
          onClose();
          openInOtherHalf(menu.id);
        }}
      >
        <span>{split ? "Open in the right half" : "Open on the right"}</span>
        <span className="pln-menu-hint">{altWord}+click</span>
      </button>
      <button
        type="button"
        role="menuitem"
        onClick={() => {
          onClose();
          customize();
        }}
      >
        Customize sidebar…
      </button>
    </div>,
    document.body,
  );
}

/** Moves a menu opened at the pointer back inside the window, 8 px from its edges. */
function keepInView(el: HTMLElement | null) {
  if (!el) return;
  const r = el.getBoundingClientRect();
  el.style.left = `${Math.max(8, Math.min(r.left, window.innerWidth - r.width - 8))}px`;
  el.style.top = `${Math.max(8, Math.min(r.top, window.innerHeight - r.height - 8))}px`;
}
