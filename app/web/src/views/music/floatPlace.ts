// The floating player's geometry: kept 12 px inside its container, the corner it keeps when it changes size,
// and the side its panel opens towards.
import type { FloatPos } from "../../music/viewPrefs";

export const PILL = { w: 340, h: 46 };
export const DISC = { w: 52, h: 52 };
const MARGIN = 12;
const PANEL_GAP = 8;
const PANEL_MIN = 220;

export interface Size {
  w: number;
  h: number;
}

export function clampPos(p: FloatPos, size: Size, box: Size): FloatPos {
  const fit = (v: number, room: number) => Math.max(MARGIN, Math.min(v, room - MARGIN));
  return { left: fit(p.left, box.w - size.w), bottom: fit(p.bottom, box.h - size.h) };
}

/** The place after a change of size that keeps the corner nearest the container's edges: on the right half
 *  the right edge stays, in the upper half the top edge. */
export function keepCorner(p: FloatPos, from: Size, to: Size, box: Size): FloatPos {
  const centreX = p.left + from.w / 2;
  const centreFromTop = box.h - p.bottom - from.h / 2;
  return {
    left: centreX > box.w / 2 ? p.left + from.w - to.w : p.left,
    bottom: centreFromTop < box.h / 2 ? p.bottom + from.h - to.h : p.bottom,
  };
}

export interface PanelPlace {
  above: boolean;
  right: boolean;
  maxHeight: number;
  /** Offsets from the container's edges. */
  style: { left?: number; right?: number; top?: number; bottom?: number; maxHeight: number };
}

export function panelPlace(p: FloatPos, size: Size, box: Size): PanelPlace {
  const top = box.h - p.bottom - size.h;
  const above = top + size.h / 2 > box.h / 2;
  const right = p.left + size.w / 2 > box.w / 2;
  const room = above ? top - PANEL_GAP : p.bottom - PANEL_GAP;
  const maxHeight = Math.max(PANEL_MIN, room - 20);
  const style: PanelPlace["style"] = { maxHeight };
  if (above) style.bottom = p.bottom + size.h + PANEL_GAP;
  else style.top = top + size.h + PANEL_GAP;
  if (right) style.right = box.w - (p.left + size.w);
  else style.left = p.left;
  return { above, right, maxHeight, style };
}
