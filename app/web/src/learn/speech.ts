// Learn's listen buttons: the system voices of the language being learnt, in the narrator's order, the chosen
// or automatic one, and speaking with it at the chosen rate (speaking cancels what is being spoken).
import { useEffect, useState } from "react";
import { getVoices, speak as speakAloud, type SystemVoice } from "../api/speech";
import { speechTag, voicesFor } from "../narrator/rules";
import { useLearnSettings } from "./settings";
import { chosenVoice } from "./voices";

/** The language's voices in order, the one Learn speaks with, and a way to speak. */
export function useSpeech(lang: string) {
  const settings = useLearnSettings();
  const [all, setAll] = useState<SystemVoice[]>([]);
  useEffect(() => {
    let current = true;
    getVoices().then(
      (v) => current && setAll(Array.isArray(v) ? v : []),
      () => current && setAll([]),
    );
    return () => {
      current = false;
    };
  }, []);
  const voices = voicesFor(all, lang);
  const voice = chosenVoice(voices, lang, settings.voices[lang]);
  const speak = (text: string, with_: SystemVoice | null = voice, rate = settings.rate) => {
    if (!text.trim()) return;
    speakAloud(text, { voice: with_?.name, lang: with_?.lang ?? speechTag(lang), rate });
  };
  const canSpeak = voices.length > 0;
  /** Speaks a text with the chosen voice; null where no voice can. */
  const say = canSpeak ? (text: string) => speak(text) : null;
  return { voices, voice, canSpeak, speak, say };
}
