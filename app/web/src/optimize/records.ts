// What the Optimize view keeps in local storage: finished runs, savings per series, profiles, measured series
// sizes and the thread count. Every reader checks the shape, so a foreign or broken value counts as absent.
import type { OptimizeResult, OptimizeTarget } from "../api/optimize";
import { numeric, str } from "../store/narrow";
import { isRecord, readInt, readJson, writeJson, writeText } from "../store/storage";
import { OPTIMIZE_KEYS } from "../store/keys";

export const HISTORY_LIMIT = 30;
export const PROFILE_LIMIT = 8;

export interface OptimizeRun {
  id: string;
  title: string;
  path: string;
  outputDir: string;
  format: string;
  quality: number;
  grayscale: boolean;
  files: number;
  picked: number;
  inputBytes: number;
  outputBytes: number;
  at: number;
}

export interface OptimizeProfile {
  id: string;
  name: string;
  format: string;
  width: number;
  height: number;
  quality: number;
  grayscale: boolean;
}

export interface SavingPart {
  input: number;
  output: number;
}

export interface SeriesSaving extends SavingPart {
  at: number;
  parts?: Record<string, SavingPart>;
}

export interface SeriesSize {
  sig: string;
  bytes: number;
  target: OptimizeTarget;
}

export type Savings = Record<string, SeriesSaving>;
export type Sizes = Record<string, SeriesSize>;

/** The settings a profile holds, as the state names them. */
export interface ProfileSettings {
  format: string;
  maxWidth: number;
  maxHeight: number;
  quality: number;
  grayscale: boolean;
}

const objectOf = (key: string): Record<string, unknown> => {
  const v = readJson(key);
  return isRecord(v) ? v : {};
};
const listOf = (key: string): unknown[] => {
  const v = readJson(key);
  return Array.isArray(v) ? v : [];
};

// Finished runs, newest first.
function toRun(v: unknown): OptimizeRun | null {
  if (!isRecord(v) || !str(v.id) || !str(v.outputDir)) return null;
  return {
    id: str(v.id),
    title: str(v.title),
    path: str(v.path),
    outputDir: str(v.outputDir),
    format: str(v.format),
    quality: numeric(v.quality),
    grayscale: v.grayscale === true,
    files: numeric(v.files),
    picked: numeric(v.picked),
    inputBytes: numeric(v.inputBytes),
    outputBytes: numeric(v.outputBytes),
    at: numeric(v.at),
  };
}
export const readHistory = (): OptimizeRun[] =>
  listOf(OPTIMIZE_KEYS.history)
    .map(toRun)
    .filter((r): r is OptimizeRun => r !== null);
export const storeHistory = (runs: OptimizeRun[]) => writeJson(OPTIMIZE_KEYS.history, runs.slice(0, HISTORY_LIMIT));
export const withRun = (runs: OptimizeRun[], run: OptimizeRun) => [run, ...runs].slice(0, HISTORY_LIMIT);

const randomTail = () => Array.from({ length: 5 }, () => Math.floor(Math.random() * 36).toString(36)).join("");
export const newRunId = (now: number) => `${now}_${randomTail()}`;

/** A run's title: the caller's, else the folder's name, or the series' name for one of its volumes folders. */
export function runTitle(path: string, given?: string | null): string {
  if (given) return given;
  const parts = path.split(/[\\/]/).filter((p) => p !== "");
  const last = parts[parts.length - 1] ?? path;
  const lower = last.toLowerCase();
  if ((lower === "volumes" || lower.startsWith("volumes ")) && parts.length > 1) return parts[parts.length - 2];
  return last;
}

// Profiles, newest first.
function toProfile(v: unknown): OptimizeProfile | null {
  if (!isRecord(v) || !str(v.name).trim()) return null;
  return {
    id: str(v.id) || String(numeric(v.id)),
    name: str(v.name).trim(),
    format: str(v.format) === "avif" ? "avif" : "webp",
    width: numeric(v.width),
    height: numeric(v.height),
    quality: numeric(v.quality, 80),
    grayscale: v.grayscale === true,
  };
}
export const readProfiles = (): OptimizeProfile[] =>
  listOf(OPTIMIZE_KEYS.profiles)
    .map(toProfile)
    .filter((p): p is OptimizeProfile => p !== null);
export const storeProfiles = (list: OptimizeProfile[]) => writeJson(OPTIMIZE_KEYS.profiles, list);

export const sameSettings = (p: OptimizeProfile, s: ProfileSettings) =>
  p.format === s.format &&
  p.width === s.maxWidth &&
  p.height === s.maxHeight &&
  p.quality === s.quality &&
  p.grayscale === s.grayscale;

// Savings per series folder.
function toPart(v: unknown): SavingPart | null {
  return isRecord(v) ? { input: numeric(v.input), output: numeric(v.output) } : null;
}
export function readSavings(): Savings {
  const out: Savings = {};
  for (const [path, v] of Object.entries(objectOf(OPTIMIZE_KEYS.savings))) {
    const base = toPart(v);
    if (!base || !isRecord(v)) continue;
    const saving: SeriesSaving = { ...base, at: numeric(v.at) };
    if (isRecord(v.parts)) {
      const parts: Record<string, SavingPart> = {};
      for (const [k, p] of Object.entries(v.parts)) {
        const part = toPart(p);
        if (part) parts[k] = part;
      }
      saving.parts = parts;
    }
    out[path] = saving;
  }
  return out;
}
export const storeSavings = (s: Savings) => writeJson(OPTIMIZE_KEYS.savings, s);

/** The savings with one run added: a whole run replaces the entry, a run of ticked units sets its part. */
export function withSaving(
  savings: Savings,
  path: string,
  r: OptimizeResult,
  partKey: string | null,
  now: number,
): Savings {
  if (r.cancelled || !(r.input_bytes > 0)) return savings;
  const part = { input: r.input_bytes, output: r.output_bytes };
  if (!partKey) return { ...savings, [path]: { ...part, at: now } };
  const parts = { ...savings[path]?.parts, [partKey]: part };
  let input = 0;
  let output = 0;
  for (const p of Object.values(parts)) {
    input += p.input;
    output += p.output;
  }
  return { ...savings, [path]: { input, output, at: now, parts } };
}

export function withoutSaving(savings: Savings, paths: Iterable<string>): Savings {
  const next = { ...savings };
  for (const p of paths) delete next[p];
  return next;
}

// Series sizes for the library list.
export function readSizes(): Sizes {
  const out: Sizes = {};
  for (const [path, v] of Object.entries(objectOf(OPTIMIZE_KEYS.sizes))) {
    if (!isRecord(v)) continue;
    const t = isRecord(v.target) ? v.target : {};
    out[path] = {
      sig: str(v.sig),
      bytes: numeric(v.bytes),
      target: { dir: str(t.dir) || path, volumes: numeric(t.volumes) },
    };
  }
  return out;
}
/** Merges entries into the stored map (other series measured elsewhere stay). */
export const storeSizes = (entries: Sizes) => writeJson(OPTIMIZE_KEYS.sizes, { ...readSizes(), ...entries });

/** "<mtime>|<entries>" of a series, or empty without a positive modification time. */
export function seriesSig(s: { mtime?: unknown; entries?: unknown }): string {
  const mtime = numeric(s.mtime);
  return mtime > 0 ? `${mtime}|${numeric(s.entries)}` : "";
}

// The thread count; 0 when none is stored.
export const readThreads = () => readInt(OPTIMIZE_KEYS.threads, 1, 4096, 0);
export const storeThreads = (n: number) => writeText(OPTIMIZE_KEYS.threads, String(n));
