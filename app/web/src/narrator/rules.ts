// The narrator's fixed rules: language tags, which voices fit a language, the stored settings, the engine
// that speaks a bubble, and where the highlight frame goes.
import type { SystemVoice } from "../api/speech";
import type { KokoroStatus } from "../api/narrator";
import { NARRATOR_KEYS } from "../store/keys";
import { isRecord, readJson, readText, writeText } from "../store/storage";

/** The place the texts name: this build runs on Linux only. */
export const PLACE = "this computer";
export const DEFAULT_SERVER_URL = "http://localhost:8880";

const TAGS: Record<string, string> = {
  en: "en-US",
  es: "es-ES",
  pt: "pt-BR",
  "pt-PT": "pt-PT",
  "pt-BR": "pt-BR",
  "zh-Hans": "zh-CN",
  zh: "zh-CN",
  "zh-Hant": "zh-TW",
  ja: "ja-JP",
  ko: "ko-KR",
  fr: "fr-FR",
  de: "de-DE",
  it: "it-IT",
  ru: "ru-RU",
  uk: "uk-UA",
};

/** The speech language tag of a language code; any other code unchanged. */
export const speechTag = (lang: string): string => TAGS[lang] ?? lang;

const norm = (tag: string) => tag.toLowerCase().replace(/_/g, "-");

/** The system voices for a language, best first: "premium", then "enhanced", exact tags before related. */
export function voicesFor(all: readonly SystemVoice[], lang: string): SystemVoice[] {
  const tag = norm(speechTag(lang));
  const primary = tag.split("-")[0];
  const fits = (v: SystemVoice) => {
    const l = norm(v.lang);
    if (primary === "zh") {
      const traditional = lang === "zh-Hant";
      return traditional ? ["zh-tw", "zh-hk", "zh-mo"].includes(l) : ["zh-cn", "zh-sg", "zh"].includes(l);
    }
    return l === primary || l.startsWith(primary + "-");
  };
  const score = (v: SystemVoice) => {
    const name = v.name.toLowerCase();
    const base = name.includes("premium") ? 0 : name.includes("enhanced") ? 1 : 2;
    return base + (norm(v.lang) === tag ? 0 : 0.5);
  };
  return all.filter(fits).sort((a, b) => score(a) - score(b) || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
}

const PACKAGE_PATTERN = /^[a-z][fm]_/;
const LETTER_LANG: Record<string, string> = {
  a: "US English",
  b: "UK English",
  e: "Spanish",
  f: "French",
  h: "Hindi",
  i: "Italian",
  j: "Japanese",
  p: "Portuguese",
  z: "Chinese",
};
const ALLOWED: Record<string, string> = {
  en: "ab",
  es: "e",
  fr: "f",
  hi: "h",
  it: "i",
  ja: "j",
  pt: "p",
  "pt-BR": "p",
  "pt-PT": "p",
  zh: "z",
  "zh-Hans": "z",
  "zh-Hant": "z",
};
const PREFERRED: Record<string, string> = {
  en: "af_heart",
  es: "ef_dora",
  fr: "ff_siwis",
  it: "if_sara",
  pt: "pf_dora",
  "pt-BR": "pf_dora",
  "pt-PT": "pf_dora",
  hi: "hf_alpha",
};

const allowedLetters = (lang: string) => ALLOWED[lang] ?? ALLOWED[lang.split("-")[0]] ?? "";

export interface LabelledVoice {
  name: string;
  label: string;
}

/** The package's or the server's voices for a language: when at least half the names are package-style,
 *  those whose letter fits, labelled; otherwise every name, unlabelled. The preferred voice comes first. */
export function packageVoices(names: readonly string[], lang: string, preferFirst = false): LabelledVoice[] {
  const matching = names.filter((n) => PACKAGE_PATTERN.test(n));
  if (matching.length * 2 < names.length) return names.map((name) => ({ name, label: "" }));
  const letters = allowedLetters(lang);
  const out = matching
    .filter((n) => letters.includes(n[0]))
    .map((name) => ({ name, label: `${LETTER_LANG[name[0]]} ${name[1] === "f" ? "female" : "male"}` }));
  const preferred = PREFERRED[lang] ?? PREFERRED[lang.split("-")[0]];
  if (preferFirst && preferred) {
    const i = out.findIndex((v) => v.name === preferred);
    if (i > 0) out.unshift(...out.splice(i, 1));
  }
  return out;
}

export type EngineKind = "system" | "kokoro" | "server";
export interface EngineSettings {
  kind: EngineKind;
  url: string;
  model: string;
}

export const DEFAULT_ENGINE: EngineSettings = { kind: "system", url: DEFAULT_SERVER_URL, model: "kokoro" };

/** Stored members override the defaults one by one; anything unreadable gives the defaults. */
export function readEngine(): EngineSettings {
  const v = readJson(NARRATOR_KEYS.engine);
  if (!isRecord(v)) return { ...DEFAULT_ENGINE };
  const kind = v.kind === "kokoro" || v.kind === "server" || v.kind === "system" ? v.kind : DEFAULT_ENGINE.kind;
  return {
    kind,
    url: typeof v.url === "string" ? v.url : DEFAULT_ENGINE.url,
    model: typeof v.model === "string" ? v.model : DEFAULT_ENGINE.model,
  };
}

export const writeEngine = (e: EngineSettings) => writeText(NARRATOR_KEYS.engine, JSON.stringify(e));

/** 0.6-1.8; anything else reads as 1. */
export function readRate(): number {
  const t = readText(NARRATOR_KEYS.rate);
  const n = t === null || t.trim() === "" ? NaN : Number(t);
  return Number.isFinite(n) && n >= 0.6 && n <= 1.8 ? n : 1;
}

export const systemVoiceKey = (lang: string) =>
  lang === "en" ? NARRATOR_KEYS.voice : `${NARRATOR_KEYS.voice}.${lang}`;
export const kokoroVoiceKey = (lang: string) => NARRATOR_KEYS.kokoroVoice + lang;
export const serverVoiceKey = (lang: string) => NARRATOR_KEYS.serverVoice + lang;

export type ServerStatus = "" | "ok" | "novoices" | "offline";

/** The engine that speaks: the server or the package when they can, else the system voice. */
export function chosenEngine(
  engine: EngineSettings,
  serverStatus: ServerStatus,
  serverVoice: string,
  kokoro: KokoroStatus | null,
  kokoroVoice: string,
): "server" | "kokoro" | "system" {
  if (engine.kind === "server" && (serverStatus === "ok" || serverStatus === "novoices") && serverVoice)
    return "server";
  if (engine.kind === "kokoro" && kokoro?.installed && kokoroVoice) return "kokoro";
  return "system";
}

/** The popover's note when an engine failed and the system voice read the bubble instead. */
export function fallbackNote(kind: "kokoro" | "server", error: string): string {
  const text = error.length > 120 ? error.slice(0, 120) + "…" : error;
  const who = kind === "kokoro" ? "Kokoro" : "The speech server";
  return `${who} couldn't read the last bubble, so ${PLACE}'s voice read it. (${text})`;
}

/** A bubble as the narrator reads it: its text and its box (fractions of the page image). */
export interface NarratedBubble {
  text: string;
  /** x, y, w, h. */
  box: [number, number, number, number];
  /** The box is the bubble's own inner shape or outline, not a plain recognition box. */
  tight: boolean;
}

/** The frame around the active bubble in pixels of the shown image: 3 px beyond a tight shape, 6 px beyond a
 *  plain box; its corners 30% of the smaller side plus that margin (10 px for a plain box). */
export function frameRect(b: NarratedBubble, width: number, height: number) {
  const m = b.tight ? 3 : 6;
  const [x, y, w, h] = b.box;
  const rect = { left: x * width - m, top: y * height - m, width: w * width + 2 * m, height: h * height + 2 * m };
  const radius = b.tight ? 0.3 * Math.min(w * width, h * height) + m : 10;
  return { ...rect, radius };
}
