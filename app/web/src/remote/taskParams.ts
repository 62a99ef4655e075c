// What a remote job's params say, read the way a phone may send them: anything of the wrong type counts as
// not given, and the defaults stand in.
import type { PageSel } from "../api/dedup";
import { isRecord } from "../store/storage";

export const DEFAULT_PER_VOLUME = 8;

export interface OptimizeSettings {
  format: string;
  maxWidth: number;
  maxHeight: number;
  quality: number;
  threads: number;
  grayscale: boolean;
}

export interface DedupOptions {
  exact: boolean;
  similar: boolean;
  threshold: number;
}

/** Dates beyond this are not dates at all. */
const LAST_DATE_MS = 8.64e15;

/** The params of a job as an object: anything else reads as none given. */
export const paramsOf = (job: { params: unknown }): Record<string, unknown> => (isRecord(job.params) ? job.params : {});

/** The `runAt` parameter as a start time; 0 when absent, not a number or not a date. */
export function runAtOf(params: Record<string, unknown>): number {
  const v = params.runAt;
  return typeof v === "number" && Number.isFinite(v) && Math.abs(v) <= LAST_DATE_MS ? v : 0;
}

/** Chapters per volume: whole and positive, 8 when absent, 0 or not a number. */
export function perVolumeOf(params: Record<string, unknown>): number {
  const v = params.perVolume;
  if (typeof v !== "number" || !Number.isFinite(v)) return DEFAULT_PER_VOLUME;
  const n = Math.min(0xffffffff, Math.floor(v));
  return n > 0 ? n : DEFAULT_PER_VOLUME;
}

const OPTIMIZE_FALLBACK: OptimizeSettings = {
  format: "webp",
  maxWidth: 0,
  maxHeight: 0,
  quality: 80,
  threads: 0,
  grayscale: false,
};
const FORMATS: readonly string[] = ["webp", "avif"];

/** Each setting from the params, else the Optimize view's, else the plain defaults. */
export function optimizeSettingsOf(
  params: Record<string, unknown>,
  view: Partial<OptimizeSettings> | null,
): OptimizeSettings {
  const pick = <K extends keyof OptimizeSettings>(key: K, valid: (v: unknown) => boolean): OptimizeSettings[K] => {
    for (const v of [params[key], view?.[key]]) if (valid(v)) return v as OptimizeSettings[K];
    return OPTIMIZE_FALLBACK[key];
  };
  const size = (v: unknown) => typeof v === "number" && Number.isFinite(v) && v >= 0;
  return {
    format: pick("format", (v) => typeof v === "string" && FORMATS.includes(v)),
    maxWidth: pick("maxWidth", size),
    maxHeight: pick("maxHeight", size),
    quality: pick("quality", (v) => typeof v === "number" && v >= 1 && v <= 100),
    threads: pick("threads", size),
    grayscale: pick("grayscale", (v) => typeof v === "boolean"),
  };
}

export function dedupOptionsOf(params: Record<string, unknown>): DedupOptions {
  const t = params.threshold;
  return {
    exact: params.exact !== false,
    similar: params.similar !== false,
    threshold: typeof t === "number" && Number.isFinite(t) ? Math.min(64, Math.max(0, t)) : 5,
  };
}

/** The page selections to delete; entries that are not page selections are left out. */
export function selectionsOf(params: Record<string, unknown>): PageSel[] {
  const list = Array.isArray(params.selections) ? params.selections : [];
  return list.filter(
    (s): s is PageSel =>
      isRecord(s) &&
      typeof s.chapterPath === "string" &&
      typeof s.entry === "string" &&
      typeof s.inArchive === "boolean",
  );
}
