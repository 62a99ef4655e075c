// Cover colours: each series' page and its reader take an accent from the series' cover.
import { useEffect, useState } from "react";
import { readJson, readText, writeJson, writeText } from "../store/storage";
import { emitWindowEvent, onWindowEvent } from "../transport/windowEvents";
import { accentOverrides, type SurfaceTokens, type TokenSet } from "./custom";
import { normalizeHex, luminance } from "./colour";
import { accentOf } from "./palette";
import { sampleImage } from "./pictureCanvas";
import { COVER_ACCENTS_KEY, COVER_COLOURS_KEY } from "../store/keys";
import { moduleState } from "../store/moduleState";

export const COVER_COLOURS_CHANGED = "pagelin:cover-colours";
export const ACCENTS_MAX = 400;

export const readCoverColours = (): boolean => readText(COVER_COLOURS_KEY) !== "0";
export function writeCoverColours(on: boolean): void {
  writeText(COVER_COLOURS_KEY, on ? "1" : "0");
  emitWindowEvent(COVER_COLOURS_CHANGED);
}

export interface CoverSeries {
  id?: string;
  path?: string;
  title: string;
  cover?: string;
  fallbackCover?: string;
}

export const coverKey = (s: CoverSeries) => `${s.id || s.path || s.title}|${s.cover ?? ""}`;

const remembered = new Map<string, string>();
moduleState(() => remembered.clear());

function storedAccents(): Record<string, string> {
  const raw = readJson(COVER_ACCENTS_KEY);
  return raw && typeof raw === "object" && !Array.isArray(raw) ? (raw as Record<string, string>) : {};
}

/** Keeps the answer for the run and on disk; a re-written key moves to the end, the oldest beyond 400 go. */
export function rememberAccent(key: string, accent: string): void {
  remembered.set(key, accent);
  const all = storedAccents();
  delete all[key];
  all[key] = accent;
  const keys = Object.keys(all);
  for (const old of keys.slice(0, Math.max(0, keys.length - ACCENTS_MAX))) delete all[old];
  writeJson(COVER_ACCENTS_KEY, all);
}

export async function findAccent(series: CoverSeries, sample = sampleImage): Promise<string | null> {
  const key = coverKey(series);
  const known = remembered.get(key) ?? normalizeHex(storedAccents()[key]);
  if (known) {
    remembered.set(key, known);
    return known;
  }
  let accent: string | null = null;
  for (const address of [series.fallbackCover, series.cover]) {
    if (!address) continue;
    accent = accentOf(await sample(address));
    if (accent) break;
  }
  if (accent) rememberAccent(key, accent);
  return accent;
}

const SURFACES: (keyof SurfaceTokens)[] = [
  "--bg",
  "--panel",
  "--card",
  "--card2",
  "--reader-bg",
  "--text",
  "--dim",
  "--faint",
];

function currentSurfaces(): { tokens: SurfaceTokens; dark: boolean } {
  const cs = getComputedStyle(document.documentElement);
  const tokens = {} as SurfaceTokens;
  for (const k of SURFACES) tokens[k] = normalizeHex(cs.getPropertyValue(k)) ?? "#000000";
  return { tokens, dark: luminance(tokens["--bg"]) <= 0.4 };
}

/** The properties the caller sets on its own element; empty when off, without a series or without an accent. */
export function useCoverColours(series: CoverSeries | null, mode: "page" | "accent"): TokenSet {
  const [overrides, setOverrides] = useState<TokenSet>({});
  const [tick, setTick] = useState(0);
  useEffect(() => {
    const bump = () => setTick((t) => t + 1);
    const offA = onWindowEvent(COVER_COLOURS_CHANGED, bump);
    const offB = onWindowEvent("pagelin:settings-synced", bump);
    const watch = new MutationObserver(bump);
    watch.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
    return () => {
      offA();
      offB();
      watch.disconnect();
    };
  }, []);
  const key = series ? coverKey(series) + "|" + (series.fallbackCover ?? "") : null;
  useEffect(() => {
    if (!series || !readCoverColours()) return setOverrides({});
    let alive = true;
    findAccent(series).then((accent) => {
      if (!alive) return;
      if (!accent) return setOverrides({});
      const { tokens, dark } = currentSurfaces();
      setOverrides(accentOverrides(accent, tokens, dark, mode));
    });
    return () => {
      alive = false;
    };
    // The key stands for the series' identity and covers.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the key stands for the series' identity and covers
  }, [key, mode, tick]);
  return overrides;
}
