// The grid's pointer: drag tiles to reorder (the grid scrolls near its edges), or draw a rectangle to select.
import { useEffect, useMemo, useRef, useState, type RefObject } from "react";
import { dropGap, dropTarget, moveTiles, type TileBox } from "../../pageEdit/editorModel";
import type { PageEditorState } from "../../pageEdit/usePageEditor";

const DRAG_START = 6;

export type Drag =
  | { kind: "tile"; startX: number; startY: number; tile: number; ids: Set<number> | null; x: number; y: number }
  | { kind: "marquee"; startX: number; startY: number; base: Set<number>; moved: boolean; x: number; y: number };

export function useTileDrag(ed: PageEditorState, grid: RefObject<HTMLDivElement | null>) {
  const { sel, setSel, setWork, saving, editable, justDragged } = ed;
  const [drag, setDrag] = useState<Drag | null>(null);

  const tileBoxes = (): TileBox[] =>
    [...(grid.current?.querySelectorAll<HTMLElement>("[data-tile]") ?? [])].map((el) => {
      const r = el.getBoundingClientRect();
      return { id: Number(el.dataset.tile), left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    });

  const dragRef = useRef<Drag | null>(null);
  dragRef.current = drag;
  const workRef = useRef(ed.work);
  workRef.current = ed.work;

  const onPointerDown = (e: React.PointerEvent) => {
    if (e.button !== 0 || saving) return;
    const tileEl = (e.target as HTMLElement).closest<HTMLElement>("[data-tile]");
    if (tileEl) {
      if (!editable) return;
      const id = Number(tileEl.dataset.tile);
      setDrag({ kind: "tile", startX: e.clientX, startY: e.clientY, tile: id, ids: null, x: e.clientX, y: e.clientY });
    } else if ((e.target as HTMLElement).closest(".pln-pe-grid")) {
      const extend = e.shiftKey || e.ctrlKey || e.metaKey;
      setDrag({
        kind: "marquee",
        startX: e.clientX,
        startY: e.clientY,
        base: extend ? new Set(sel) : new Set(),
        moved: false,
        x: e.clientX,
        y: e.clientY,
      });
    }
  };

  useEffect(() => {
    if (!drag) return;
    const scrollBy = (y: number, edge: number, step: number) => {
      const g = grid.current;
      if (!g) return;
      const r = g.getBoundingClientRect();
      if (y < r.top + edge) g.scrollTop -= step;
      else if (y > r.bottom - edge) g.scrollTop += step;
    };
    const onMove = (e: PointerEvent) => {
      const d = dragRef.current;
      if (!d) return;
      const far = Math.hypot(e.clientX - d.startX, e.clientY - d.startY) >= DRAG_START;
      if (d.kind === "tile") {
        if (!d.ids && !far) return;
        const ids = d.ids ?? (sel.has(d.tile) ? new Set(sel) : new Set([d.tile]));
        setDrag({ ...d, ids, x: e.clientX, y: e.clientY });
      } else {
        if (!d.moved && !far) return;
        scrollBy(e.clientY, 40, 18);
        const box = {
          left: Math.min(d.startX, e.clientX),
          right: Math.max(d.startX, e.clientX),
          top: Math.min(d.startY, e.clientY),
          bottom: Math.max(d.startY, e.clientY),
        };
        const hit = tileBoxes().filter(
          (b) => b.left <= box.right && b.right >= box.left && b.top <= box.bottom && b.bottom >= box.top,
        );
        setSel(new Set([...d.base, ...hit.map((b) => b.id)]));
        setDrag({ ...d, moved: true, x: e.clientX, y: e.clientY });
      }
    };
    const onUp = (e: PointerEvent) => {
      const d = dragRef.current;
      setDrag(null);
      if (!d) return;
      if (d.kind === "marquee") {
        if (!d.moved) setSel(new Set(d.base));
        return;
      }
      if (!d.ids) return;
      justDragged.current = true;
      setTimeout(() => (justDragged.current = false), 0);
      const t = dropTarget(tileBoxes(), e.clientX, e.clientY);
      if (!t) return;
      const g = dropGap(workRef.current.tiles, d.ids, t);
      if (!g) return;
      const ids = d.ids;
      setWork((w) => ({ ...w, tiles: moveTiles(w.tiles, ids, g.gap, g.ch) }));
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    return () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
    };
    // The listeners live as long as one press; they read the press through the ref.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [drag !== null]);

  // While dragging tiles, the grid scrolls near its edges on a timer.
  const dragging = drag?.kind === "tile" && !!drag.ids;
  useEffect(() => {
    if (!dragging) return;
    const timer = setInterval(() => {
      const d = dragRef.current;
      const g = grid.current;
      if (!d || !g) return;
      const r = g.getBoundingClientRect();
      if (d.y < r.top + 50) g.scrollTop -= 14;
      else if (d.y > r.bottom - 50) g.scrollTop += 14;
    }, 16);
    return () => clearInterval(timer);
  }, [dragging, grid]);

  const dropBar = useMemo(() => {
    if (drag?.kind !== "tile" || !drag.ids || !grid.current) return null;
    const t = dropTarget(tileBoxes(), drag.x, drag.y);
    if (!t) return null;
    const el = grid.current.querySelector<HTMLElement>(`[data-tile="${t.id}"]`);
    if (!el) return null;
    const g = grid.current.getBoundingClientRect();
    const r = el.getBoundingClientRect();
    return {
      left: (t.after ? r.right + 7 : r.left - 7) - g.left + grid.current.scrollLeft - 2,
      top: r.top - g.top + grid.current.scrollTop,
      height: r.height,
    };
    // The gap follows the press; the boxes are read from the grid at that moment.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [drag]);

  return { drag, dragging, onPointerDown, dropBar };
}

export function marqueeStyle(d: { startX: number; startY: number; x: number; y: number }, g: HTMLElement) {
  const r = g.getBoundingClientRect();
  return {
    left: Math.min(d.startX, d.x) - r.left + g.scrollLeft,
    top: Math.min(d.startY, d.y) - r.top + g.scrollTop,
    width: Math.abs(d.x - d.startX),
    height: Math.abs(d.y - d.startY),
  };
}
