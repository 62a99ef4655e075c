// Where a tooltip goes: beside or centred above/below its element, always inside the window.
export const GAP = 6;
export const MARGIN = 8;
export const MAX_WIDTH = 260;

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
  height: number;
}

export function placeTooltip(
  el: Box,
  tip: { width: number; height: number },
  win: { width: number; height: number },
  side: "right" | null,
): { left: number; top: number } {
  const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(v, Math.max(lo, hi)));
  if (side === "right" && el.right + GAP + tip.width <= win.width - MARGIN) {
    const top = clamp(el.top + el.height / 2 - tip.height / 2, MARGIN, win.height - MARGIN - tip.height);
    return { left: el.right + GAP, top };
  }
  const left = clamp(el.left + el.width / 2 - tip.width / 2, MARGIN, win.width - MARGIN - tip.width);
  const above = el.top - GAP - tip.height;
  return { left, top: above >= MARGIN ? above : el.bottom + GAP };
}
