// Zoom arithmetic of the page display: the point under the pointer stays put and the content always covers
// its container (no empty space past the page edges).
export interface ZoomState {
  z: number;
  x: number;
  y: number;
}

export const ZOOM_IN = 2.5;
export const ZOOM_MAX = 4;
export const ZOOM_STEP = 0.25;
export const NO_ZOOM: ZoomState = { z: 1, x: 0, y: 0 };

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** Zoom to scale `b` about the point (X, Y) of a W×H container. */
export function zoomAt(s: ZoomState, b: number, X: number, Y: number, W: number, H: number): ZoomState {
  if (!(b > 1)) return NO_ZOOM;
  return {
    z: b,
    x: clamp(X - (b / s.z) * (X - s.x), (1 - b) * W, 0),
    y: clamp(Y - (b / s.z) * (Y - s.y), (1 - b) * H, 0),
  };
}

export function pan(s: ZoomState, dx: number, dy: number, W: number, H: number): ZoomState {
  if (s.z <= 1) return s;
  return { z: s.z, x: clamp(s.x + dx, (1 - s.z) * W, 0), y: clamp(s.y + dy, (1 - s.z) * H, 0) };
}

/** Double-click: in to 2.5 at the pointer, or back out. */
export const toggleZoom = (s: ZoomState, X: number, Y: number, W: number, H: number): ZoomState =>
  s.z === 1 ? zoomAt(s, ZOOM_IN, X, Y, W, H) : NO_ZOOM;

/** Ctrl + wheel: one step in (wheel up) or out, within 1..4. */
export function wheelZoom(s: ZoomState, deltaY: number, X: number, Y: number, W: number, H: number): ZoomState {
  const b = clamp(Math.round((s.z + (deltaY < 0 ? ZOOM_STEP : -ZOOM_STEP)) * 100) / 100, 1, ZOOM_MAX);
  return zoomAt(s, b, X, Y, W, H);
}

/** The zoom control's percentage: whole numbers within 100..400 (100 when it is not a number). */
export function clampPercent(v: unknown): number {
  const n = typeof v === "number" ? v : Number(v);
  if (!Number.isFinite(n)) return 100;
  return clamp(Math.round(n), 100, 400);
}
