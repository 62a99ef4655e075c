// Learn's listen buttons: the system voices of the language being learnt, the chosen or automatic one, and
// speaking with it at the chosen rate (speaking cancels what is being spoken). The voices come from the
// narrator's speech commands; until those answer there are none, and nothing offers to listen.
import { useEffect, useState } from "react";
import { moduleState } from "../store/moduleState";
import { useLearnSettings } from "./settings";
import { chosenVoice, voicesFor, type SpeechVoice } from "./voices";

export interface SpeechBackend {
  voices(): Promise<SpeechVoice[]>;
  speak(text: string, options: { voice: string | null; lang: string; rate: number }): Promise<void>;
  cancel(): void;
}

const SILENT: SpeechBackend = {
  voices: async () => [],
  speak: async () => {},
  cancel: () => {},
};

let backend!: SpeechBackend;
moduleState(() => {
  backend = SILENT;
});

export const setSpeechBackend = (b: SpeechBackend) => {
  backend = b;
};

/** The language's voices in order, the one Learn speaks with, and a way to speak. */
export function useSpeech(lang: string) {
  const settings = useLearnSettings();
  const [all, setAll] = useState<SpeechVoice[]>([]);
  useEffect(() => {
    let current = true;
    backend.voices().then(
      (v) => current && setAll(Array.isArray(v) ? v : []),
      () => current && setAll([]),
    );
    return () => {
      current = false;
    };
  }, []);
  const voices = voicesFor(all, lang);
  const voice = chosenVoice(voices, lang, settings.voices[lang]);
  const speak = (text: string, with_: SpeechVoice | null = voice, rate = settings.rate) => {
    if (!text.trim()) return;
    backend.cancel();
    void backend.speak(text, { voice: with_?.name ?? null, lang: with_?.lang ?? lang, rate }).catch(() => {});
  };
  const canSpeak = voices.length > 0;
  /** Speaks a text with the chosen voice; null where no voice can. */
  const say = canSpeak ? (text: string) => speak(text) : null;
  return { voices, voice, canSpeak, speak, say };
}
