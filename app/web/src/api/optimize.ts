// Typed wrappers of the image optimisation commands: the argument conversions, the answers outside the shell
// and on failure, and the run as a queued job with its progress.
import { call, callOr, outsideValue, type Args } from "../transport/command";
import { longCommand } from "./longCommand";

export type OptimizeFormat = "webp" | "avif";

/** One unit a run can be limited to: an archive, or the images below one top-level folder. */
export interface OptimizeUnit {
  key: string;
  label: string;
  kind: "archive" | "folder";
  files: number;
  bytes: number;
  optimized: boolean;
  /** An archive its name makes a volume, not a chapter. */
  volume?: boolean;
}

export interface OptimizeTarget {
  dir: string;
  volumes: number;
}

export interface VolumeSaving {
  name: string;
  input_bytes: number;
  output_bytes: number;
  skipped: boolean;
}

export interface OptimizeResult {
  output_dir: string;
  files: number;
  images: number;
  skipped: number;
  failed: number;
  cancelled: boolean;
  input_bytes: number;
  output_bytes: number;
  volumes: VolumeSaving[];
}

export interface DimensionCount {
  width: number;
  height: number;
  files: number;
}

export interface ImageAnalysis {
  files: number;
  total_bytes: number;
  average_bytes: number;
  dimensions: DimensionCount[];
}

export interface PreviewSample {
  name: string;
  input_bytes: number;
  output_bytes: number;
  input_data_url: string;
  output_data_url: string;
  reencoded: boolean;
}

export interface OptimizationPreview {
  samples: PreviewSample[];
  input_bytes: number;
  output_bytes: number;
}

/** The progress payload of a long job. */
export interface JobProgress {
  done: number;
  total: number;
  label: string;
}

export interface EncodeSettings {
  format: string;
  maxWidth: unknown;
  maxHeight: unknown;
  quality: unknown;
  grayscale: boolean;
}

export interface RunOptions extends EncodeSettings {
  path: string;
  threads: unknown;
  only?: readonly string[] | null;
}

/** The result of a run that was dropped from the queue before it started. */
export const CANCELLED_RESULT: OptimizeResult = Object.freeze({
  output_dir: "",
  files: 0,
  images: 0,
  skipped: 0,
  failed: 0,
  cancelled: true,
  input_bytes: 0,
  output_bytes: 0,
  volumes: [],
}) as OptimizeResult;

/** The value as a number; `fallback` when that gives zero or not a number. */
export function numberOr(v: unknown, fallback: number): number {
  const n = Number(v);
  return Number.isFinite(n) && n !== 0 ? n : fallback;
}

/** The back end reads sizes as unsigned 32-bit numbers; anything larger means no practical limit anyway. */
const U32_MAX = 4294967295;
const atLeastZero = (v: unknown) => Math.min(U32_MAX, Math.max(0, Math.round(numberOr(v, 0))));
const quality = (v: unknown) => Math.min(100, Math.max(1, Math.round(numberOr(v, 80))));

/** The encoding arguments both the run and the preview send. */
function encodeArgs(s: EncodeSettings): Args {
  return {
    format: s.format,
    maxWidth: atLeastZero(s.maxWidth),
    maxHeight: atLeastZero(s.maxHeight),
    quality: quality(s.quality),
    grayscale: !!s.grayscale,
  };
}

/** The arguments of `optimize_images`. */
export function optimizeArgs(o: RunOptions): Args {
  const only = Array.isArray(o.only) && o.only.length > 0 ? [...o.only] : null;
  return { path: o.path, ...encodeArgs(o), threads: atLeastZero(o.threads), only };
}

/** A run as the queue runs it, with its progress events. */
export const optimizeCommand = (o: RunOptions) =>
  longCommand<OptimizeResult, JobProgress>("optimize_images", optimizeArgs(o), "optimize:progress");

export const undoOptimize = (outputDir: string) => call<null>("undo_optimize", { outputDir }, outsideValue(null));

export async function optimizeUnits(path: string): Promise<OptimizeUnit[]> {
  const list = await callOr<unknown>("optimize_units", { path }, []);
  return Array.isArray(list) ? (list as OptimizeUnit[]) : [];
}

export async function optimizeTarget(path: string): Promise<OptimizeTarget> {
  const fallback = { dir: path, volumes: 0 };
  const t = await callOr<OptimizeTarget | null>("optimize_target", { path }, fallback);
  return t && typeof t.dir === "string" ? t : fallback;
}

export const analyzeImages = (path: string) =>
  call<ImageAnalysis>(
    "analyze_images",
    { path },
    outsideValue({ files: 0, total_bytes: 0, average_bytes: 0, dimensions: [] }),
  );

export const previewOptimization = (path: string, s: EncodeSettings) =>
  call<OptimizationPreview>(
    "preview_optimization",
    { path, ...encodeArgs(s) },
    outsideValue({ samples: [], input_bytes: 0, output_bytes: 0 }),
  );
