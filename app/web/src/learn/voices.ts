// The voice Learn picks by itself among a language's voices (listed in the narrator's order), and the
// sentence each language tries a voice with.
import type { SystemVoice } from "../api/speech";
import { languageName } from "../translate/languages";

/** For English the first voice named Samantha, else the first of the language's list. */
export function automaticVoice(list: readonly SystemVoice[], code: string): SystemVoice | null {
  if (code.toLowerCase().startsWith("en")) {
    const samantha = list.find((v) => v.name.startsWith("Samantha"));
    if (samantha) return samantha;
  }
  return list[0] ?? null;
}

/** The stored voice when the system has it, else the automatic one. */
export const chosenVoice = (list: readonly SystemVoice[], code: string, stored: string | undefined) =>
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
