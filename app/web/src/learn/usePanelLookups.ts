// What the Learn panel asks about the picked bubble: its translation (the one page translation has, the one
// asked of it, else a brief look-up), and the word or phrase picked in it, showing only the latest answer.
import { useEffect, useRef, useState } from "react";
import { llmModels } from "../api/translate";
import type { Lookup } from "../api/learn";
import { errorText } from "../transport/errors";
import { readEngine, serverUrl } from "../translate/settings";
import { learnErrorText, lookUp } from "./lookup";
import { useLearnSettings } from "./settings";
import type { Pick } from "./useLearn";

export interface Answer<T> {
  value: T | null;
  error: string;
  busy: boolean;
}

const idle = <T>(): Answer<T> => ({ value: null, error: "", busy: false });
const shown = (l: Lookup) => l.sentence_translation || l.translation;

export function usePanelLookups(pick: Pick) {
  const settings = useLearnSettings();
  const sentence = pick.box.text.trim();
  const [bubble, setBubble] = useState<Answer<string>>(idle);
  const [word, setWord] = useState("");
  const [answer, setAnswer] = useState<Answer<Lookup>>(idle);
  const latest = useRef(0);
  const bubbleRun = useRef(0);

  const translateBubble = async () => {
    const id = ++bubbleRun.current;
    const live = () => id === bubbleRun.current;
    if (pick.translation) return setBubble({ value: pick.translation, error: "", busy: false });
    setBubble({ value: null, error: "", busy: true });
    try {
      const pending = pick.pending ? await pick.pending.catch(() => null) : null;
      const text = pending ?? shown(await lookUp(sentence, sentence, true));
      if (live()) setBubble({ value: text, error: "", busy: false });
    } catch (e) {
      if (live()) setBubble({ value: null, error: learnErrorText(errorText(e)), busy: false });
    }
  };

  useEffect(() => {
    setWord("");
    setAnswer(idle);
    latest.current++;
    if (settings.autoTranslate) void translateBubble();
    else setBubble(idle);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a new pick starts over
  }, [pick]);

  const pickWord = async (text: string) => {
    const w = text.trim();
    if (!w) return;
    const id = ++latest.current;
    setWord(w);
    setAnswer({ value: null, error: "", busy: true });
    try {
      const got = await lookUp(w, sentence);
      if (id === latest.current) setAnswer({ value: got, error: "", busy: false });
    } catch (e) {
      if (id === latest.current) setAnswer({ value: null, error: learnErrorText(errorText(e)), busy: false });
    }
  };

  return { sentence, bubble, translateBubble, word, answer, pickWord };
}

/** While the engine is not a local model: what the model server offers, asked on opening and on focus. */
export function useModelOffer(enabled: boolean) {
  const settings = useLearnSettings();
  const url = serverUrl(settings.engine);
  const [offer, setOffer] = useState<string[] | "offline" | null>(null);
  const [tick, setTick] = useState(0);
  useEffect(() => {
    if (!enabled) return;
    const again = () => setTick((n) => n + 1);
    window.addEventListener("focus", again);
    return () => window.removeEventListener("focus", again);
  }, [enabled]);
  useEffect(() => {
    if (!enabled) return;
    let current = true;
    llmModels(url).then(
      (list) => current && setOffer(Array.isArray(list) ? list : []),
      () => current && setOffer("offline"),
    );
    return () => {
      current = false;
    };
  }, [enabled, url, tick]);
  return offer;
}

/** The local model Learn switches to: page translation's model when the server has it, else its first. */
export function modelToUse(models: readonly string[]): string {
  const theirs = readEngine().model;
  return models.includes(theirs) ? theirs : (models[0] ?? "");
}
