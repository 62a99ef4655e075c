// Learn's settings: the defaults, overlaid by the older bare outlines value and then by the stored record;
// read once, kept in memory, every change written whole and told to every view that shows them.
import { useSyncExternalStore } from "react";
import { LEARN_KEYS, LEARN_PLUGIN_KEY } from "../store/keys";
import { moduleState } from "../store/moduleState";
import { isRecord, readFlag, readJson, readText, writeFlag, writeJson } from "../store/storage";
import { emitWindowEvent } from "../transport/windowEvents";
import { DEFAULT_LLM_URL, PLUGINS_CHANGED, readEngine, type EngineSetting } from "../translate/settings";

/** "translate": whatever page translation uses. */
export type LearnEngineKind = "translate" | "apple" | "offline" | "llm";

export interface LearnEngine {
  kind: LearnEngineKind;
  url: string;
  model: string;
}

export interface LearnSettings {
  /** "always": every bubble framed; "picked": frames show on hover or pick. */
  outlines: "always" | "picked";
  autoTranslate: boolean;
  /** Speech rate, 0.5 to 1.3. */
  rate: number;
  markSaved: boolean;
  /** Language code → voice name; "" or absent picks one. */
  voices: Record<string, string>;
  wholeVolume: boolean;
  engine: LearnEngine;
}

export const RATE_MIN = 0.5;
export const RATE_MAX = 1.3;

export const defaultLearnSettings = (): LearnSettings => ({
  outlines: "always",
  autoTranslate: true,
  rate: 0.85,
  markSaved: true,
  voices: {},
  wholeVolume: false,
  engine: { kind: "translate", url: DEFAULT_LLM_URL, model: "" },
});

const KINDS: readonly string[] = ["translate", "apple", "offline", "llm"];
const outlinesOf = (v: unknown) => (v === "always" || v === "picked" ? v : undefined);

/** The defaults, the bare outlines value, then each usable field of the stored record. */
export function readLearnSettings(): LearnSettings {
  const s = defaultLearnSettings();
  s.outlines = outlinesOf(readText(LEARN_KEYS.outlines)) ?? s.outlines;
  const v = readJson(LEARN_KEYS.settings);
  if (!isRecord(v)) return s;
  s.outlines = outlinesOf(v.outlines) ?? s.outlines;
  if (typeof v.autoTranslate === "boolean") s.autoTranslate = v.autoTranslate;
  if (typeof v.markSaved === "boolean") s.markSaved = v.markSaved;
  if (typeof v.wholeVolume === "boolean") s.wholeVolume = v.wholeVolume;
  if (typeof v.rate === "number" && Number.isFinite(v.rate))
    s.rate = Math.min(RATE_MAX, Math.max(RATE_MIN, Math.round(v.rate * 20) / 20));
  if (isRecord(v.voices))
    s.voices = Object.fromEntries(Object.entries(v.voices).filter(([, name]) => typeof name === "string")) as Record<
      string,
      string
    >;
  if (isRecord(v.engine)) {
    const e = v.engine;
    if (KINDS.includes(e.kind as string)) s.engine.kind = e.kind as LearnEngineKind;
    if (typeof e.url === "string") s.engine.url = e.url;
    if (typeof e.model === "string") s.engine.model = e.model;
  }
  return s;
}

let current!: LearnSettings | null;
const subscribers = new Set<() => void>();
moduleState(() => {
  current = null;
  subscribers.clear();
});

export const learnSettings = (): LearnSettings => (current ??= readLearnSettings());

export function saveLearnSettings(patch: Partial<LearnSettings>): LearnSettings {
  current = { ...learnSettings(), ...patch };
  writeJson(LEARN_KEYS.settings, current);
  for (const s of [...subscribers]) s();
  return current;
}

const subscribe = (cb: () => void) => {
  subscribers.add(cb);
  return () => subscribers.delete(cb);
};

export const useLearnSettings = () => useSyncExternalStore(subscribe, learnSettings);

/** The engine lookups use: Learn's own, or page translation's when it says "translate". */
export function effectiveEngine(s: LearnSettings = learnSettings()): EngineSetting {
  if (s.engine.kind === "translate") return readEngine();
  return { kind: s.engine.kind, url: s.engine.url, model: s.engine.model };
}

export const learnPluginOn = () => readFlag(LEARN_PLUGIN_KEY, true);

export function setLearnPlugin(on: boolean): void {
  writeFlag(LEARN_PLUGIN_KEY, on);
  emitWindowEvent(PLUGINS_CHANGED);
}
