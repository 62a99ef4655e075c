import { useEffect, useState, type RefObject } from "react";

export type PopoverState = "closed" | "open" | "closing";

/** Mounts on open and runs the opening transition two frames later; unmounts after the closing time. */
export function usePopoverState(open: boolean, closingMs = 120): [boolean, PopoverState] {
  const [mounted, setMounted] = useState(open);
  const [state, setState] = useState<PopoverState>(open ? "open" : "closed");
  useEffect(() => {
    if (open) {
      setMounted(true);
      setState((s) => (s === "open" ? s : "closed"));
      let f2 = 0;
      const f1 = requestAnimationFrame(() => {
        f2 = requestAnimationFrame(() => setState("open"));
      });
      return () => {
        cancelAnimationFrame(f1);
        cancelAnimationFrame(f2);
      };
    }
    setState((s) => (s === "closed" ? s : "closing"));
    const t = setTimeout(() => {
      setMounted(false);
      setState("closed");
    }, closingMs);
    return () => clearTimeout(t);
  }, [open, closingMs]);
  return [mounted, state];
}

type Box = RefObject<HTMLElement | null>;

/** While `open`, a press outside `box` (or outside every one of several boxes, for a pop-over drawn apart
 *  from its button) or Escape closes it through `setOpen(false)` (a state setter). Escape then focuses
 *  `focusOnEscape` when given. */
export function useDismiss(open: boolean, box: Box | Box[], setOpen: (open: false) => void, focusOnEscape?: Box): void {
  useEffect(() => {
    if (!open) return;
    const boxes = Array.isArray(box) ? box : [box];
    const onDown = (e: MouseEvent) => {
      if (boxes.some((b) => b.current) && !boxes.some((b) => b.current?.contains(e.target as Node))) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      setOpen(false);
      focusOnEscape?.current?.focus();
    };
    document.addEventListener("mousedown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [open, box, setOpen, focusOnEscape]);
}

/** Where a panel opened from a rail button goes: beside the rail, its foot level with the button's, outside the
 *  rail's scrolling box. */
export function besideRail(button: HTMLElement | null): { left: number; bottom: number } | null {
  const r = button?.getBoundingClientRect();
  if (!r) return null;
  const rail = button!.closest(".pln-rail")?.getBoundingClientRect();
  return { left: (rail?.right ?? r.right) + 8, bottom: Math.max(8, window.innerHeight - r.bottom) };
}
