// What the Optimize page's cards say: the estimate shown, a result's headline, each volume's change and where
// a batch's copies went.
import type { OptimizeResult } from "../api/optimize";
import { plural } from "../controls/format";
import { estimateBytes, resultPercent, savedPercent, shownEstimate, sizeWords } from "./estimate";
import type { OptimizeSnapshot } from "./optimizeState";

export const count = (n: number, word: string) => `${n} ${plural(n, word)}`;

/** The estimate the page shows (narrowed to the ticked units), with the percentage of the whole source. */
export function estimateOf(s: OptimizeSnapshot): { shown: number | null; percent: number | null } {
  const est = estimateBytes(s.analysis, s.preview, s);
  if (est === null || !s.analysis) return { shown: null, percent: null };
  return { shown: shownEstimate(est, s.units, s.pickedUnits), percent: savedPercent(est, s.analysis.total_bytes) };
}

/** "-12%", "+3%" or "0%" for one volume. */
export function volumeChange(input: number, output: number): { text: string; tone: string } {
  const p = input > 0 ? Math.round((1 - output / input) * 100) : 0;
  if (p > 0) return { text: `-${p}%`, tone: "pln-ok" };
  if (p < 0) return { text: `+${-p}%`, tone: "pln-warn" };
  return { text: "0%", tone: "pln-dim" };
}

export function resultHeadline(r: OptimizeResult): string {
  const what = r.volumes.length > 0 ? count(r.files, "volume") : count(r.files, "image");
  if (r.cancelled) return `Stopped · ${what} optimized so far`;
  let text = `${what} optimized`;
  if (r.input_bytes > 0) text += ` · copies ${sizeWords(resultPercent(r.input_bytes, r.output_bytes))}`;
  if (r.volumes.length > 0 && r.images > 0) text += ` · ${count(r.images, "page")} re-encoded`;
  if (r.skipped > 0) text += ` · ${r.skipped} already done`;
  return text;
}

/** Where a batch's copies went: the folder of a single series, else the folder name each series got. */
export function batchWhere(dirs: string[]): string {
  if (dirs.length === 1) return `Copies written to ${dirs[0]}`;
  const names = new Set(
    dirs.map(
      (d) =>
        d
          .replace(/[\\/]+$/, "")
          .split(/[\\/]/)
          .pop() ?? d,
    ),
  );
  return names.size === 1
    ? `Copies written to “${[...names][0]}” inside each series folder`
    : "Copies written to a folder inside each series folder";
}
