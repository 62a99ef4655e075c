// The reader's stored settings: global defaults under "pagelin.reader.", and per-series records for the
// choices a reader makes per book.
import { readFlag, readInt, readJson, readText, writeFlag, writeJson } from "../store/storage";
import type { ReaderDirection, ReaderFit, ReaderMode } from "./types";
import { READER_KEYS, READER_SERIES_PREFIX } from "../store/keys";

export type BubbleOrder = "rtl" | "ltr";

export interface ReaderSeriesPrefs {
  mode?: ReaderMode;
  direction?: ReaderDirection;
  bubbleOrder?: BubbleOrder;
  fit?: ReaderFit;
  zoom?: number;
  bg?: string;
}

export const AUTO_TURN_DEFAULT = 10;
export const AUTO_TURN_MIN = 2;
export const AUTO_TURN_MAX = 300;
export const AUTO_TURN_PRESETS = [5, 10, 15, 20, 30, 45, 60, 90];

const MODES: readonly string[] = ["single", "double", "webtoon"];
const DIRECTIONS: readonly string[] = ["ltr", "rtl"];
const FITS: readonly string[] = ["page", "width"];

const oneOf = <T extends string>(allowed: readonly string[], v: unknown): T | undefined =>
  typeof v === "string" && allowed.includes(v) ? (v as T) : undefined;

export const zoomInRange = (z: unknown): z is number =>
  typeof z === "number" && Number.isFinite(z) && z >= 0.5 && z <= 3;

export function readSeriesPrefs(seriesKey: string): ReaderSeriesPrefs {
  if (!seriesKey) return {};
  const v = readJson(READER_SERIES_PREFIX + seriesKey);
  return v && typeof v === "object" && !Array.isArray(v) ? (v as ReaderSeriesPrefs) : {};
}

/** Merges `patch` into the series' record; nothing is written without a current series. */
export function writeSeriesPrefs(seriesKey: string, patch: ReaderSeriesPrefs): void {
  if (!seriesKey) return;
  writeJson(READER_SERIES_PREFIX + seriesKey, { ...readSeriesPrefs(seriesKey), ...patch });
}

export interface ReaderLook {
  readerMode: ReaderMode;
  readerDirection: ReaderDirection;
  readerFit: ReaderFit;
  readerZoom: number;
  readerBg: string;
  bubbleOrder: BubbleOrder;
}

function globalZoom(): number {
  const v = readText(READER_KEYS.zoom);
  if (v === null || v.trim() === "") return 1;
  const n = Number(v);
  return zoomInRange(n) ? n : 1;
}

export const globalMode = (): ReaderMode => oneOf<ReaderMode>(MODES, readText(READER_KEYS.mode)) ?? "single";

/** The settings a series opens with: its record over the global defaults over the built-in ones. */
export function loadLook(seriesKey: string): ReaderLook {
  const rec = readSeriesPrefs(seriesKey);
  return {
    readerMode: oneOf<ReaderMode>(MODES, rec.mode) ?? globalMode(),
    readerDirection:
      oneOf<ReaderDirection>(DIRECTIONS, rec.direction) ??
      oneOf<ReaderDirection>(DIRECTIONS, readText(READER_KEYS.direction)) ??
      "ltr",
    readerFit: oneOf<ReaderFit>(FITS, rec.fit) ?? oneOf<ReaderFit>(FITS, readText(READER_KEYS.fit)) ?? "page",
    readerBg: typeof rec.bg === "string" && rec.bg ? rec.bg : (readText(READER_KEYS.bg) ?? "default"),
    bubbleOrder: rec.bubbleOrder === "ltr" ? "ltr" : "rtl",
    readerZoom: rec.zoom !== undefined ? (zoomInRange(rec.zoom) ? rec.zoom : 1) : globalZoom(),
  };
}

export const readAutoTurnSecs = (): number =>
  readInt(READER_KEYS.autoTurnSecs, AUTO_TURN_MIN, AUTO_TURN_MAX, AUTO_TURN_DEFAULT);

/** A typed or chosen time per page: whole seconds within 2..300, 10 when it is not a number. */
export function normalizeAutoTurnSecs(v: unknown): number {
  const n = typeof v === "number" ? v : typeof v === "string" && v.trim() !== "" ? Number(v) : NaN;
  if (Number.isNaN(n)) return AUTO_TURN_DEFAULT;
  return Math.min(AUTO_TURN_MAX, Math.max(AUTO_TURN_MIN, Math.round(n)));
}

export const readSpreadsSolo = () => readFlag(READER_KEYS.spreadsSolo, false);
export const readPinBars = () => readFlag(READER_KEYS.pinBars, false);
export const writePinBars = (on: boolean) => writeFlag(READER_KEYS.pinBars, on);
export const readBookAnim = () => readFlag(READER_KEYS.bookAnim, false);
export const writeBookAnim = (on: boolean) => writeFlag(READER_KEYS.bookAnim, on);

/** "5s", "45s", "1m", "1m30". */
export function autoTurnLabel(secs: number): string {
  if (secs < 60) return `${secs}s`;
  const m = Math.floor(secs / 60);
  const s = secs % 60;
  return s === 0 ? `${m}m` : `${m}m${String(s).padStart(2, "0")}`;
}

export interface BgPreset {
  id: string;
  label: string;
  around: string | null;
  page: string | null;
}

export const BG_PRESETS: BgPreset[] = [
  { id: "default", label: "Theme", around: null, page: null },
  { id: "black", label: "Black", around: "#000000", page: "#000000" },
  { id: "gray", label: "Dark gray", around: "#1b1d23", page: "#101116" },
  { id: "sepia", label: "Sepia", around: "#e7dcc4", page: "#f3ead2" },
  { id: "light", label: "Light", around: "#eceef3", page: "#ffffff" },
];

/** The two colours of a background choice; null means the theme's own. */
export function bgColours(bg: string): { around: string | null; page: string | null } {
  if (/^#[0-9a-fA-F]{6}$/.test(bg)) return { around: bg, page: bg };
  const p = BG_PRESETS.find((b) => b.id === bg);
  return p ? { around: p.around, page: p.page } : { around: null, page: null };
}
