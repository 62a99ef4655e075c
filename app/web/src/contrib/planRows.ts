// The rows of the volume plan: what a row may hold and what a pasted list fills in.
import { LIMITS } from "./clean";
import { pastedVolumes } from "./sources";

/** Anything but chapter numbers, ranges and their separators. */
const ROW_CHARS = /[^0-9.,; \-–]/g;
export const MAX_ROWS = 999;

/** A row's text as typed or pasted, cut to what a row holds. */
export const cleanRow = (text: string) => text.replace(ROW_CHARS, "").slice(0, LIMITS.volumeChapters);

/** The plan with a pasted list's volumes written over it, and the volume count reaching the last of them. */
export function withPasted(
  plan: Record<string, string>,
  rows: number,
  pasted: string,
): { volumePlan: Record<string, string>; volumes: string } {
  const got = pastedVolumes(pasted);
  const volumePlan = { ...plan };
  for (const [n, t] of got) if (n >= 1 && n <= MAX_ROWS) volumePlan[n] = cleanRow(t);
  const highest = Math.max(rows, ...[...got.keys()].filter((n) => n <= MAX_ROWS));
  return { volumePlan, volumes: String(highest) };
}
