// The split between two halves: the left half's share of the width, stored between launches.
import { readText, writeText } from "../store/storage";
import { SPLIT_RATIO_KEY } from "../store/keys";

export const MIN_HALF_PX = 360;

/** The stored ratio when it lies strictly inside 0.1..0.9, else 0.5. */
export function readSplitRatio(): number {
  const v = readText(SPLIT_RATIO_KEY);
  const n = v === null || v.trim() === "" ? NaN : Number(v);
  return n > 0.1 && n < 0.9 ? n : 0.5;
}

export function storeSplitRatio(r: number): void {
  writeText(SPLIT_RATIO_KEY, String(r));
}

/** Keeps both halves at least 360 px wide; a container too narrow for two gets an even split. */
export function clampRatio(r: number, width: number): number {
  if (!(width > 2 * MIN_HALF_PX)) return 0.5;
  const min = MIN_HALF_PX / width;
  return Math.min(1 - min, Math.max(min, r));
}

export function ratioBounds(width: number): { min: number; max: number } {
  if (!(width > 2 * MIN_HALF_PX)) return { min: 0.5, max: 0.5 };
  return { min: MIN_HALF_PX / width, max: 1 - MIN_HALF_PX / width };
}
