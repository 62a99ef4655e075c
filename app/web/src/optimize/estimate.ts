// The Optimize view's arithmetic: the recommendation, the size estimate, CPU use and time left.
import type { ImageAnalysis, OptimizationPreview, OptimizeUnit } from "../api/optimize";
import { formatDuration } from "../controls/format";

export interface SizeSettings {
  format: string;
  maxWidth: number;
  maxHeight: number;
  quality: number;
}

export interface Recommendation extends SizeSettings {
  format: "webp";
}

/** Pages wider than this are worth shrinking to it. */
const WIDE_PAGE = 2400;

/** WebP at quality 82, shrunk to 2400 px only when the most frequent page is wider; none without pages. */
export function recommendation(a: ImageAnalysis | null | undefined): Recommendation | null {
  const top = a?.dimensions?.[0];
  if (!top) return null;
  return { format: "webp", quality: 82, maxWidth: top.width > WIDE_PAGE ? WIDE_PAGE : 0, maxHeight: 0 };
}

const positive = (n: unknown): n is number => typeof n === "number" && Number.isFinite(n) && n > 0;

/** The whole source's expected size: scaled from the encoded sample when there is one, else from the page
 *  areas left after resizing and a per-format factor. Null when nothing is known yet. */
export function estimateBytes(
  a: ImageAnalysis | null | undefined,
  preview: OptimizationPreview | null | undefined,
  s: SizeSettings,
): number | null {
  if (!a || !positive(a.total_bytes)) return null;
  if (preview && positive(preview.input_bytes) && positive(preview.output_bytes))
    return Math.round((a.total_bytes * preview.output_bytes) / preview.input_bytes);
  if (!a.dimensions?.length) return null;
  let kept = 0;
  let all = 0;
  for (const d of a.dimensions) {
    const area = d.width * d.height * d.files;
    if (!(area > 0)) continue;
    let scale = 1;
    if (s.maxWidth > 0) scale = Math.min(scale, s.maxWidth / d.width);
    if (s.maxHeight > 0) scale = Math.min(scale, s.maxHeight / d.height);
    kept += area * scale * scale;
    all += area;
  }
  if (!(all > 0)) return null;
  const q = s.quality / 100;
  const factor = s.format === "avif" ? 0.18 + 0.58 * q : 0.22 + 0.72 * q;
  return Math.round(a.total_bytes * (kept / all) * factor);
}

/** Percent saved by `estimate` against `total` (negative when it grows). */
export const savedPercent = (estimate: number, total: number) => Math.round((1 - estimate / total) * 100);

/** The estimate narrowed to the ticked units' share of the bytes. */
export function shownEstimate(estimate: number, units: readonly OptimizeUnit[], picked: ReadonlySet<string>): number {
  if (picked.size === 0) return estimate;
  let all = 0;
  let ticked = 0;
  for (const u of units) {
    all += u.bytes || 0;
    if (picked.has(u.key)) ticked += u.bytes || 0;
  }
  return all > 0 ? Math.round((estimate * ticked) / all) : estimate;
}

/** Whether to warn that the output would not shrink. */
export function notSmaller(preview: OptimizationPreview | null | undefined, percent: number | null): boolean {
  if (preview && positive(preview.input_bytes)) return !(preview.output_bytes < preview.input_bytes);
  return percent !== null && percent <= 0;
}

export function sizeWords(percent: number): string {
  if (percent > 0) return `about ${percent}% smaller`;
  if (percent < 0) return `about ${-percent}% larger`;
  return "about the same size";
}

/** The saving of a finished run in whole percent, never below 0. */
export const resultPercent = (input: number, output: number) =>
  input > 0 ? Math.max(0, Math.round((1 - output / input) * 100)) : 0;

// CPU use: one core always stays free.
export const cpuMax = (cores: number) => Math.max(1, cores - 1);
export const recommendedThreads = (cores: number) => Math.max(1, Math.floor(cores / 2));

/** The thread count once the cores are known: a stored count limited to the cores, else the recommendation. */
export const initialThreads = (stored: number, cores: number) =>
  stored > 0 ? Math.min(stored, cpuMax(cores)) : recommendedThreads(cores);

export const shownThreads = (threads: number, cores: number) =>
  threads > 0 ? Math.min(threads, cpuMax(cores)) : recommendedThreads(cores);

export function loadText(n: number, cores: number): string {
  if (cores <= 1) return "Your CPU has a single core, so pages are optimized one at a time.";
  if (n >= cores - 1)
    return "Fastest — uses every core but one (kept free so Pagelin stays responsive). Your PC may lag while it runs.";
  if (n / cores > 0.75) return "Very fast. Your PC may feel a bit slow during the job.";
  if (n / cores >= 0.4) return "Balanced — good speed while keeping your PC usable.";
  return "Gentle — slower, but your PC stays fully responsive for other work.";
}

/** The warning under the CPU slider, or empty. */
export function cpuWarning(n: number, cores: number): string {
  const max = cpuMax(cores);
  if (cores <= 2 || n / max <= 0.75) return "";
  return `${n >= max ? "Using every core but one." : "Using most of your cores."} Your PC may lag while it runs.`;
}

// Time left: measured from a reference point taken when the job's total appears or its count starts over.
export interface TimeRef {
  at: number;
  done: number;
  total: number;
}

export interface TimeLeft {
  ref: TimeRef | null;
  text: string;
}

export function nextTimeLeft(
  prev: TimeLeft,
  p: { done: number; total: number } | null | undefined,
  now: number,
): TimeLeft {
  const done = Number(p?.done) || 0;
  const total = Number(p?.total) || 0;
  if (!(total > 0)) return { ref: null, text: "" };
  const { ref } = prev;
  if (!ref || ref.total !== total || done < ref.done) return { ref: { at: now, done, total }, text: "" };
  if (done >= total) return { ref, text: "" };
  const elapsed = now - ref.at;
  if (elapsed < 1000 || done <= ref.done) return prev;
  return { ref, text: formatDuration((elapsed / (done - ref.done)) * (total - done)) };
}
