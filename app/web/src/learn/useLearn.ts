// Learn in the reader: the switch, the bubbles found on the pages in view, the line that says what is going
// on, the bubble picked (with the translation page translation already has for it, or one asked of it), and
// the whole volume kept in the background queue while its switch is on.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { OcrBox } from "../api/learn";
import { translatePageRequest, type TranslationArgs, type TypesetBubble } from "../api/translate";
import { LEARN_KEYS } from "../store/keys";
import { readFlag, writeFlag } from "../store/storage";
import { isDesktop } from "../transport/desktop";
import { pageOf, seriesTranslationSettings } from "../translate/requests";
import { useTranslateSettings } from "../translate/settings";
import { useVolumeJob } from "../translate/useVolumeJob";
import { learnPluginOn, saveLearnSettings, useLearnSettings } from "./settings";
import { useBubbleFinder } from "./useBubbleFinder";
import { useVocabulary } from "./vocab";
import { savedIndex } from "./words";

export interface LearnInput {
  /** The page URLs in view: the page and the second of a spread. */
  pages: readonly string[];
  rtl: boolean;
  /** Single or double pages outside book mode. */
  allowed: boolean;
  series: string;
  title: string;
  cover: string;
  book: readonly string[];
  volumeTitle: string;
  /** The bubbles page translation drew over a page, when it has them. */
  translated: (page: string) => readonly TypesetBubble[] | undefined;
}

export interface Pick {
  page: string;
  box: OcrBox;
  /** The bubble's translation, when page translation had it. */
  translation: string | null;
  /** A translation asked of page translation (whole-volume mode); null when it gives none. */
  pending: Promise<string | null> | null;
}

export const HINT_MS = 3500;

const centreInside = (b: TypesetBubble, box: OcrBox) => {
  const x = b.x + b.w / 2;
  const y = b.y + b.h / 2;
  return x >= box.x && x <= box.x + box.w && y >= box.y && y <= box.y + box.h;
};

/** The translated bubble a tapped box stands for: the one whose centre lies in it, else the same text. */
export function bubbleFor(list: readonly TypesetBubble[], box: OcrBox): TypesetBubble | undefined {
  return list.find((b) => centreInside(b, box)) ?? list.find((b) => b.original.trim() === box.text.trim());
}

/** The bubble's translation through page translation, with the series' arguments and no forcing. */
export async function bubbleTranslation(
  page: string,
  box: OcrBox,
  rtl: boolean,
  series: string,
): Promise<string | null> {
  const at = pageOf(page);
  if (!at) return null;
  const list = await translatePageRequest({ ...at, rtl, force: false, ...seriesTranslationSettings(series) });
  return (Array.isArray(list) ? bubbleFor(list, box) : undefined)?.text ?? null;
}

export function useLearn(input: LearnInput) {
  const { pages, rtl, allowed, series } = input;
  const settings = useLearnSettings();
  const [translate] = useTranslateSettings();
  const supported = isDesktop && learnPluginOn();
  const [onFlag, setOnFlag] = useState(() => readFlag(LEARN_KEYS.on, false));
  const on = supported && allowed && onFlag;
  const [pick, setPick] = useState<Pick | null>(null);
  const justOn = useRef(false);
  const toggle = useCallback(() => {
    setOnFlag((o) => {
      writeFlag(LEARN_KEYS.on, !o);
      justOn.current = !o;
      if (o) setPick(null);
      return !o;
    });
  }, []);

  const finder = useBubbleFinder({ pages, rtl, enabled: on, source: translate.source, book: input.book });

  // The hint comes up once the pages in view are read, unless it would only repeat what the user knows.
  const [hint, setHint] = useState(false);
  const pagesKey = pages.join("\n");
  // No page in view (one that failed to load) gives no hint; a page without text (a cover) only right after
  // Learn was switched on, to say why nothing is framed.
  const done = on && !finder.waiting && pages.length > 0;
  useEffect(() => {
    if (!done) return;
    const show = justOn.current && (finder.found === 0 || !readFlag(LEARN_KEYS.hintKnown, false));
    justOn.current = false;
    if (!show) return;
    setHint(true);
    const t = setTimeout(() => setHint(false), HINT_MS);
    return () => {
      clearTimeout(t);
      setHint(false);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once per finished reading of the pages in view
  }, [done, pagesKey]);

  // A pick goes with its page.
  useEffect(() => {
    if (pick && !pages.includes(pick.page)) setPick(null);
  }, [pick, pages]);

  const choose = (page: string, box: OcrBox) => {
    writeFlag(LEARN_KEYS.hintKnown, true);
    const known = input.translated(page)?.find((b) => b.original.trim() === box.text.trim());
    setPick({
      page,
      box,
      translation: known?.text ?? null,
      pending: !known && settings.wholeVolume ? bubbleTranslation(page, box, rtl, series) : null,
    });
  };

  const status = finder.waiting
    ? "Finding the speech bubbles…"
    : on && hint && !pick
      ? finder.found
        ? "Click a speech bubble to look up its words"
        : finder.failed
          ? "Couldn't read this page's text"
          : "No text found on this page"
      : "";

  // The series' request, the same object while it says the same.
  const argsText = JSON.stringify(seriesTranslationSettings(series));
  const args = useMemo(() => JSON.parse(argsText) as TranslationArgs, [argsText]);
  const volume = useVolumeJob({
    active: on && settings.wholeVolume,
    series,
    title: input.title,
    cover: input.cover,
    label: input.volumeTitle,
    book: input.book,
    pages,
    args,
    rtl,
  });
  const setWholeVolume = (wholeVolume: boolean) => {
    saveLearnSettings({ wholeVolume });
    if (!wholeVolume) volume.remove();
  };

  const vocab = useVocabulary();
  const saved = useMemo(
    () => (settings.markSaved ? savedIndex(vocab, translate.source) : null),
    [settings.markSaved, vocab, translate.source],
  );

  return {
    supported,
    on,
    toggle,
    finder,
    /** The saved words to mark the frames with, when marking is on. */
    saved,
    source: translate.source,
    status,
    pick,
    choose,
    close: () => setPick(null),
    settings,
    volumeJob: volume.id,
    setWholeVolume,
  };
}

export type LearnState = ReturnType<typeof useLearn>;
