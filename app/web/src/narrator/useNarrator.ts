// The reader view's narrator: one controller for the view's life, fed the view's inputs on every render,
// asking the speech server again whenever the window gains focus.
import { useEffect, useRef, useSyncExternalStore } from "react";
import * as narrator from "../api/narrator";
import { translatePageRequest, type TranslationArgs } from "../api/translate";
import { cancel, getVoices, playAudio, speak, speechAudioContext } from "../api/speech";
import { NARRATOR_KEYS } from "../store/keys";
import { readFlag } from "../store/storage";
import { isDesktop } from "../transport/desktop";
import { NarratorController, type NarratorDeps, type NarratorInputs } from "./controller";
import type { TranslateOverlay } from "../translate/overlay/useTranslateOverlay";

/** The narrator plugin's switch: on unless "0". */
export const narratorPluginOn = () => readFlag(NARRATOR_KEYS.plugin, true);

export function narratorDeps(translation: () => TranslationArgs | null): NarratorDeps {
  return {
    desktop: isDesktop,
    systemVoices: getVoices,
    ocrPage: narrator.ocrPage,
    translatePage: (page) => {
      const t = translation();
      if (!t) return Promise.reject(new Error("no translation"));
      return translatePageRequest({ ...page, ...t });
    },
    ttsVoices: narrator.ttsVoices,
    ttsSpeak: narrator.ttsSpeak,
    kokoroStatus: narrator.kokoroStatus,
    kokoroInstall: narrator.kokoroInstall,
    kokoroRemove: narrator.kokoroRemove,
    kokoroSpeak: narrator.kokoroSpeak,
    speakSystem: (text, o) => speak(text, o),
    playAudio,
    stopAudio: cancel,
    wakeAudio: () => void speechAudioContext(),
    log: (m) => console.info(m),
    setTimeout: (fn, ms) => window.setTimeout(fn, ms),
    clearTimeout: (h) => window.clearTimeout(h as number),
  };
}

export function useNarrator(
  inputs: Omit<NarratorInputs, "translation" | "lang"> & { translate: TranslateOverlay | undefined },
) {
  const translationRef = useRef<TranslationArgs | null>(null);
  const translation = inputs.translate?.narrator.args ?? null;
  translationRef.current = translation;
  const ref = useRef<NarratorController | null>(null);
  if (!ref.current) ref.current = new NarratorController(narratorDeps(() => translationRef.current));
  const ctl = ref.current;
  const state = useSyncExternalStore(ctl.subscribe, ctl.getState);
  const lang = translation ? translation.target : (inputs.translate?.source ?? "en");
  const full: NarratorInputs = {
    pages: inputs.pages,
    rtl: inputs.rtl,
    next: inputs.next,
    enabled: inputs.enabled,
    lang,
    translation: translation ? `${translation.source}>${translation.target}` : "",
    setAutoTurnOff: inputs.setAutoTurnOff,
  };
  useEffect(() => {
    ctl.start();
  }, [ctl]);
  useEffect(() => ctl.sync(full));
  useEffect(() => {
    const again = () => ctl.askServer();
    window.addEventListener("focus", again);
    return () => window.removeEventListener("focus", again);
  }, [ctl]);
  useEffect(() => () => ctl.dispose(), [ctl]);
  return { ctl, state, lang, translated: !!translation };
}

export type NarratorHandle = ReturnType<typeof useNarrator>;
