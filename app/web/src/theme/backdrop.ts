// The background picture: its settings and colour statistics, the per-scheme dimmed copies, the least
// scrim that keeps text readable, and the element behind the whole page.
import { kvGet, kvPut } from "../store/kv";
import { readJson, removeKey, writeJson } from "../store/storage";
import { emitWindowEvent } from "../transport/windowEvents";
import { contrast, hexToOklch, hexToRgb, luminance, mix, normalizeHex, rgbToHex, type Rgb } from "./colour";
import { paletteOf } from "./palette";
import { preparePicture, processChannel, processPicture, sampleImage } from "./pictureCanvas";
import { onThemeApplied } from "./settings";
import { BACKDROP_KEY, BACKDROP_STATS_KEY, KV_BACKDROP_PICTURE_KEY } from "../store/keys";

export type Scheme = "dark" | "light";
export type Focus = "top" | "center" | "bottom";

export interface BackdropSettings {
  on: boolean;
  strength: number;
  blur: number;
  position: Focus;
  glass: boolean;
}

export interface BackdropStats {
  samples: string[];
  lightness: number;
  palette: string[];
}

export const BACKDROP_CHANGED = "pagelin:backdrop-changed";
export const PICTURE_FAILED = "That file couldn't be opened as a picture.";
export const DEFAULT_BACKDROP: BackdropSettings = {
  on: false,
  strength: 40,
  blur: 6,
  position: "center",
  glass: false,
};

const READABLE = 4.6;

function intIn(v: unknown, lo: number, hi: number, fallback: number): number {
  return typeof v === "number" && Number.isFinite(v) ? Math.min(hi, Math.max(lo, Math.round(v))) : fallback;
}

export function readBackdrop(): BackdropSettings {
  const raw = readJson(BACKDROP_KEY);
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) return { ...DEFAULT_BACKDROP };
  const r = raw as Record<string, unknown>;
  const d = DEFAULT_BACKDROP;
  return {
    on: typeof r.on === "boolean" ? r.on : d.on,
    strength: intIn(r.strength, 0, 100, d.strength),
    blur: intIn(r.blur, 0, 30, d.blur),
    position: r.position === "top" || r.position === "bottom" || r.position === "center" ? r.position : d.position,
    glass: typeof r.glass === "boolean" ? r.glass : d.glass,
  };
}

export function writeBackdrop(patch: Partial<BackdropSettings>): BackdropSettings {
  const next = { ...readBackdrop(), ...patch };
  writeJson(BACKDROP_KEY, next);
  emitWindowEvent(BACKDROP_CHANGED);
  void applyBackdrop();
  return next;
}

export function readStats(): BackdropStats | null {
  const raw = readJson(BACKDROP_STATS_KEY) as Partial<BackdropStats> | null;
  if (!raw || typeof raw !== "object" || !Array.isArray(raw.samples)) return null;
  const samples = raw.samples.map(normalizeHex).filter((h): h is string => !!h);
  const palette = Array.isArray(raw.palette) ? raw.palette.map(normalizeHex).filter((h): h is string => !!h) : [];
  const lightness = typeof raw.lightness === "number" && Number.isFinite(raw.lightness) ? raw.lightness : 0.5;
  return { samples, lightness, palette };
}

export function statsOf(all: string[]): BackdropStats {
  const step = Math.max(1, Math.floor(all.length / 256));
  const samples = all.filter((_, i) => i % step === 0);
  const lightness = samples.length ? samples.reduce((sum, h) => sum + hexToOklch(h).l, 0) / samples.length : 0.5;
  return { samples, lightness, palette: paletteOf(all, 5) };
}

const processedSample = (hex: string, scheme: Scheme) =>
  rgbToHex(hexToRgb(hex).map((c) => processChannel(c * 255, scheme) / 255) as Rgb);

/**
 * The least scrim opacity over the processed picture that keeps every text colour at 4.6:1:
 * 0 without stats, 0.6 when the background colour cannot be read.
 */
export function readabilityFloor(
  stats: BackdropStats | null,
  scheme: Scheme,
  bg: string | null,
  texts: string[],
): number {
  if (!stats) return 0;
  if (!bg) return 0.6;
  let floor = 0;
  for (const sample of stats.samples) {
    const p = processedSample(sample, scheme);
    for (const text of texts) {
      if (contrast(p, text) >= READABLE) continue;
      let lo = floor;
      let hi = 1;
      if (contrast(mix(p, bg, lo), text) >= READABLE) continue;
      for (let i = 0; i < 14; i++) {
        const mid = (lo + hi) / 2;
        if (contrast(mix(p, bg, mid), text) >= READABLE) hi = mid;
        else lo = mid;
      }
      floor = Math.max(floor, hi);
    }
  }
  return Math.min(1, floor);
}

export const scrimOpacity = (strength: number, floor: number) => Math.max(floor, 1 - strength / 100);
/** The highest strength the settings offer for this picture and theme. */
export const strengthLimit = (floor: number) => Math.round((1 - floor) * 100);

// Processed copies, one per scheme, built on first use and dropped when the picture changes.
const processed = new Map<Scheme, Promise<string | null>>();

export function dropProcessed(): void {
  for (const p of processed.values()) p.then((url) => url && URL.revokeObjectURL(url)).catch(() => {});
  processed.clear();
}

export function processedUrl(scheme: Scheme): Promise<string | null> {
  let p = processed.get(scheme);
  if (!p) {
    p = (async () => {
      const picture = await kvGet<Blob>(KV_BACKDROP_PICTURE_KEY);
      if (!picture) return null;
      return URL.createObjectURL(await processPicture(picture, scheme));
    })();
    // A failure is not kept, so the next apply tries again.
    p.catch(() => processed.delete(scheme));
    processed.set(scheme, p);
  }
  return p;
}

/** Stores the chosen file as the picture and turns it on; throws the sentence the user sees. */
export async function setPicture(file: Blob): Promise<BackdropStats> {
  let stats: BackdropStats;
  try {
    const jpeg = await preparePicture(file);
    await kvPut(KV_BACKDROP_PICTURE_KEY, jpeg);
    stats = statsOf(await sampleImage(jpeg, 32));
  } catch {
    throw new Error(PICTURE_FAILED);
  }
  writeJson(BACKDROP_STATS_KEY, stats);
  dropProcessed();
  writeBackdrop({ on: true });
  return stats;
}

export async function removePicture(): Promise<void> {
  await kvPut(KV_BACKDROP_PICTURE_KEY, null).catch(() => {});
  removeKey(BACKDROP_STATS_KEY);
  dropProcessed();
  writeBackdrop({ on: false });
}

function cssVar(name: string): string | null {
  return normalizeHex(getComputedStyle(document.documentElement).getPropertyValue(name));
}

export function currentScheme(): Scheme {
  const bg = cssVar("--bg");
  return bg && luminance(bg) > 0.4 ? "light" : "dark";
}

/** The floor for the theme on screen. */
export function currentFloor(): number {
  const text = cssVar("--text") ?? "#ffffff";
  return readabilityFloor(readStats(), currentScheme(), cssVar("--bg"), [
    cssVar("--faint") ?? text,
    cssVar("--accent-text") ?? text,
  ]);
}

const ELEMENT_ID = "pagelin-backdrop";
const GLASS = { "--card": 38, "--card2": 50, "--chrome": 50, "--line": 14 } as const;
const GLASS_SOURCE = { "--card": "--card", "--card2": "--card2", "--chrome": "--panel", "--line": "--text" } as const;

function setGlass(on: boolean): void {
  const root = document.documentElement;
  for (const k of Object.keys(GLASS)) root.style.removeProperty(k);
  root.classList.toggle("glass", on);
  if (!on) return;
  const cs = getComputedStyle(root);
  for (const [k, pct] of Object.entries(GLASS)) {
    const colour = cs.getPropertyValue(GLASS_SOURCE[k as keyof typeof GLASS]).trim();
    if (colour) root.style.setProperty(k, `color-mix(in srgb, ${colour} ${pct}%, transparent)`);
  }
}

function removeBackdrop(): void {
  document.documentElement.classList.remove("has-backdrop");
  setGlass(false);
  document.getElementById(ELEMENT_ID)?.remove();
}

let generation = 0;

/** Puts the picture behind the page for the current theme, or takes it away. */
export async function applyBackdrop(): Promise<void> {
  const mine = ++generation;
  const settings = readBackdrop();
  if (!settings.on) return removeBackdrop();
  const scheme = currentScheme();
  let url: string | null;
  try {
    url = await processedUrl(scheme);
  } catch {
    url = null;
  }
  if (mine !== generation) return;
  if (!url) return removeBackdrop();
  let el = document.getElementById(ELEMENT_ID);
  if (!el) {
    el = document.createElement("div");
    el.id = ELEMENT_ID;
    el.setAttribute("aria-hidden", "true");
    el.innerHTML = '<div class="pln-backdrop-image"></div><div class="pln-backdrop-scrim"></div>';
    document.body.prepend(el);
  }
  const image = el.firstElementChild as HTMLElement;
  const scrim = el.lastElementChild as HTMLElement;
  image.style.backgroundImage = `url("${url}")`;
  image.style.backgroundPosition = `center ${settings.position}`;
  image.style.filter = settings.blur ? `blur(${settings.blur}px)` : "";
  // Glass changes the surfaces, not the background, so the floor can be read either side of it.
  setGlass(settings.glass);
  scrim.style.opacity = String(scrimOpacity(settings.strength, currentFloor()));
  document.documentElement.classList.add("has-backdrop");
}

/** Follows theme changes for the whole run. */
export function installBackdrop(): () => void {
  void applyBackdrop();
  return onThemeApplied(() => void applyBackdrop());
}
