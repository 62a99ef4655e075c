// The zoom controller shared by the page box and the book: double-click, Ctrl + wheel, dragging and the
// zoom control's percentage.
import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
  type RefObject,
} from "react";
import { NO_ZOOM, pan, toggleZoom, wheelZoom, zoomAt, type ZoomState } from "./zoom";

export interface ZoomController {
  zoom: ZoomState;
  dragging: boolean;
  toggleAt(clientX: number, clientY: number): void;
  zoomCenter(b: number): void;
  panBy(dx: number, dy: number): void;
  wheel(e: { deltaY: number; clientX: number; clientY: number }): void;
  dragHandlers: {
    onPointerDown(e: ReactPointerEvent): void;
    onPointerMove(e: ReactPointerEvent): void;
    onPointerUp(e: ReactPointerEvent): void;
    onPointerCancel(e: ReactPointerEvent): void;
  };
}

export function useZoom(container: RefObject<HTMLElement | null>, onReset: () => void): ZoomController {
  const [zoom, setZoomState] = useState<ZoomState>(NO_ZOOM);
  const [dragging, setDragging] = useState(false);
  const zref = useRef(zoom);
  const drag = useRef<{ x: number; y: number } | null>(null);
  const resetRef = useRef(onReset);
  resetRef.current = onReset;

  const apply = useCallback((next: ZoomState) => {
    zref.current = next;
    setZoomState(next);
    if (next.z === 1) resetRef.current();
  }, []);

  const box = useCallback(() => {
    const r = container.current?.getBoundingClientRect();
    return r ? { left: r.left, top: r.top, W: r.width, H: r.height } : { left: 0, top: 0, W: 0, H: 0 };
  }, [container]);

  const toggleAt = useCallback(
    (cx: number, cy: number) => {
      const b = box();
      apply(toggleZoom(zref.current, cx - b.left, cy - b.top, b.W, b.H));
    },
    [apply, box],
  );

  const zoomCenter = useCallback(
    (scale: number) => {
      const b = box();
      apply(zoomAt(zref.current, scale, b.W / 2, b.H / 2, b.W, b.H));
    },
    [apply, box],
  );

  const panBy = useCallback(
    (dx: number, dy: number) => {
      const b = box();
      apply(pan(zref.current, dx, dy, b.W, b.H));
    },
    [apply, box],
  );

  /** Ctrl + wheel over the container: one step about the pointer. */
  const wheel = useCallback(
    (e: { deltaY: number; clientX: number; clientY: number }) => {
      const b = box();
      apply(wheelZoom(zref.current, e.deltaY, e.clientX - b.left, e.clientY - b.top, b.W, b.H));
    },
    [apply, box],
  );

  const dragHandlers = {
    onPointerDown(e: ReactPointerEvent) {
      if (zref.current.z <= 1) return;
      e.preventDefault();
      (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
      drag.current = { x: e.clientX, y: e.clientY };
      setDragging(true);
    },
    onPointerMove(e: ReactPointerEvent) {
      const d = drag.current;
      if (!d) return;
      panBy(e.clientX - d.x, e.clientY - d.y);
      drag.current = { x: e.clientX, y: e.clientY };
    },
    onPointerUp() {
      drag.current = null;
      setDragging(false);
    },
    onPointerCancel() {
      drag.current = null;
      setDragging(false);
    },
  };

  return { zoom, dragging, toggleAt, zoomCenter, panBy, wheel, dragHandlers };
}

/** A single click acts 230 ms later unless a double-click arrives first. */
export function useClickOrDouble(onSingle: () => void, onDouble: (x: number, y: number) => void) {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const single = useRef(onSingle);
  single.current = onSingle;
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  return {
    onClick(e: { detail: number }) {
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
      if (e.detail > 1) return;
      timer.current = setTimeout(() => {
        timer.current = null;
        single.current();
      }, 230);
    },
    onDoubleClick(e: { clientX: number; clientY: number }) {
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
      onDouble(e.clientX, e.clientY);
    },
  };
}
