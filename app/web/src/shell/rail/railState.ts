// What the rail remembers besides its layout, and the arithmetic of its size.
import { readFlag, readJson, writeFlag, writeJson } from "../../store/storage";
import { RAIL_DRAWERS_KEY, RAIL_FOLDERS_KEY } from "../../store/keys";

export const EXPANDED_WIDTH = 178;
export const COLLAPSED_WIDTH = 62;
export const WIDTH_MS = 220;
/** Longest step one animation frame may take, so a stalled frame does not jump. */
export const MAX_FRAME_MS = 20;

export function readOpenDrawers(): string[] {
  const v = readJson(RAIL_DRAWERS_KEY);
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : [];
}
export const writeOpenDrawers = (ids: string[]) => writeJson(RAIL_DRAWERS_KEY, ids);
export const readFoldersShown = () => readFlag(RAIL_FOLDERS_KEY, true);
export const writeFoldersShown = (on: boolean) => writeFlag(RAIL_FOLDERS_KEY, on);

export const easeOutCubic = (t: number) => 1 - (1 - Math.min(1, Math.max(0, t))) ** 3;

export interface RowSizing {
  height: number;
  gap: number;
  tight: boolean;
}

const ROW = 42;
const GAP = 6;
const TIGHT_GAP = 3;
const FLOOR = 24;
const TIGHT_BELOW = 36;

/** Row height and gap for `rows` rows in `available` pixels; `wasTight` gives the tight state hysteresis. */
export function rowSizing(available: number, rows: number, wasTight: boolean): RowSizing {
  let height = ROW;
  let gap = GAP;
  if (rows > 0 && rows * ROW + (rows - 1) * GAP > available) {
    gap = TIGHT_GAP;
    height = Math.min(ROW, Math.max(FLOOR, Math.floor((available - (rows - 2) * gap) / rows)));
  }
  const tight = wasTight ? height < ROW : height < TIGHT_BELOW;
  return { height, gap, tight };
}

/** "Scanning 3/10" when the status carries two numbers around a slash, else the fixed words. */
export function scanLine(status: string): string {
  const m = /(\d+)\s*\/\s*(\d+)/.exec(status);
  if (m) return `Scanning ${m[1]}/${m[2]}`;
  return status === "Stopping…" ? "Stopping…" : "Scanning…";
}
