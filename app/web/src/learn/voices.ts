// The system voices of a language, in the order the narrator lists them, the one Learn picks by itself, and
// the sentence each language tries a voice with.
import { languageName } from "../translate/languages";

export interface SpeechVoice {
  name: string;
  /** Its language tag, for example "en-US". */
  lang: string;
}

const REGIONAL: Record<string, string> = {
  en: "en-US",
  es: "es-ES",
  pt: "pt-BR",
  zh: "zh-CN",
  "zh-hans": "zh-CN",
  "zh-hant": "zh-TW",
  ja: "ja-JP",
  ko: "ko-KR",
  fr: "fr-FR",
  de: "de-DE",
  it: "it-IT",
  ru: "ru-RU",
  uk: "uk-UA",
};

/** The code widened to a regional tag: en → en-US, zh-Hant → zh-TW; pt-PT and others unchanged. */
export const regionalTag = (code: string) => REGIONAL[code.toLowerCase()] ?? code;

const tagOf = (v: SpeechVoice) => v.lang.toLowerCase().replace(/_/g, "-");

function belongs(v: SpeechVoice, code: string): boolean {
  const tag = tagOf(v);
  const base = code.toLowerCase().split("-")[0];
  if (base === "zh") {
    const regions = code.toLowerCase() === "zh-hant" ? ["tw", "hk", "mo"] : ["cn", "sg"];
    const [lang, ...rest] = tag.split("-");
    if (lang !== "zh") return false;
    const region = rest.find((p) => p.length === 2);
    return region ? regions.includes(region) : code.toLowerCase() !== "zh-hant";
  }
  return tag === base || tag.startsWith(`${base}-`);
}

const rank = (v: SpeechVoice, regional: string) => {
  const name = v.name.toLowerCase();
  const group = name.includes("premium") ? 0 : name.includes("enhanced") ? 1 : 2;
  return group + (tagOf(v) === regional.toLowerCase() ? 0 : 0.5);
};

/** The voices of the language, premium ones first, then enhanced, the regional tag's before the others, by name. */
export function voicesFor(all: readonly SpeechVoice[], code: string): SpeechVoice[] {
  const regional = regionalTag(code);
  return all
    .filter((v) => belongs(v, code))
    .sort((a, b) => rank(a, regional) - rank(b, regional) || a.name.localeCompare(b.name));
}

/** For English the first voice named Samantha, else the first of the language's list. */
export function automaticVoice(list: readonly SpeechVoice[], code: string): SpeechVoice | null {
  if (code.toLowerCase().startsWith("en")) {
    const samantha = list.find((v) => v.name.startsWith("Samantha"));
    if (samantha) return samantha;
  }
  return list[0] ?? null;
}

/** The stored voice when the system has it, else the automatic one. */
export const chosenVoice = (list: readonly SpeechVoice[], code: string, stored: string | undefined) =>
  (stored && list.find((v) => v.name === stored)) || automaticVoice(list, code);

const SAMPLES: Record<string, string> = {
  en: "Hello! This is how I sound.",
  es: "¡Hola! Así es como sueno.",
  fr: "Bonjour ! Voici ma voix.",
  de: "Hallo! So klinge ich.",
  it: "Ciao! Ecco come suono.",
  "pt-BR": "Olá! É assim que eu soo.",
  ru: "Привет! Вот как я звучу.",
  uk: "Привіт! Ось як я звучу.",
  ja: "こんにちは！こんな声です。",
  ko: "안녕하세요! 제 목소리는 이래요.",
  "zh-Hans": "你好！这就是我的声音。",
  "zh-Hant": "你好！這就是我的聲音。",
};

/** What a voice says when tried: the language's sentence, its base language's, else its own name for itself. */
export function sampleSentence(code: string): string {
  const base = code.split("-")[0];
  if (SAMPLES[code] ?? SAMPLES[base]) return SAMPLES[code] ?? SAMPLES[base];
  try {
    const own = new Intl.DisplayNames([code], { type: "language" }).of(code);
    if (own) return own;
  } catch {
    /* not a well-formed code */
  }
  return languageName(code);
}
