// The reader's page translation: which pages in view still need their bubbles, asking for them one after
// another (the first error stops the run), reading ahead as many pages as are in view, and routing the
// engine's errors to the status they mean. Results are kept per language pair, glossary, engine and page.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  clearTranslationHistory,
  llmModels,
  translatePageRequest,
  translationHistoryStats,
  translationStatus,
  type PageRequest,
  type TranslationArgs,
} from "../../api/translate";
import { TRANSLATE_KEYS } from "../../store/keys";
import { readFlag, writeFlag } from "../../store/storage";
import { isDesktop } from "../../transport/desktop";
import { errorText } from "../../transport/errors";
import { useWindowEvent } from "../../transport/windowEvents";
import { seriesNotes } from "../notes/seriesNotes";
import { GLOSSARY_CHANGED, engineKey, glossarySignature, pageOf, readGlossary, translationArgs } from "../requests";
import { serverUrl, useTranslateSettings, type EngineSetting } from "../settings";
import { useOfflineModel } from "../useOfflineModel";
import { useVolumeJob } from "../useVolumeJob";
import type { TypesetBubble } from "./typeset";

export { pageOf };

/** What an engine's error means for the overlay: a status to switch to, or a sentence to show. */
export function routeError(text: string, kind: EngineSetting["kind"]): { status?: string; model?: string } | null {
  if (text.includes("offlineNotInstalled")) return { status: "download" };
  if (text.includes("notInstalled") && kind === "apple") return { status: "download" };
  if (text.includes("llmOffline") && kind === "llm") return { model: "offline" };
  return null;
}

export interface OverlayInput {
  /** The page URLs in view, in reading order. */
  pages: readonly string[];
  rtl: boolean;
  /** Outside the long strip only. */
  allowed: boolean;
  /** The series' glossary key: its path, else its title. */
  series: string;
  /** What the whole-volume switch queues: the series' title and cover, the book's pages and its title. */
  title?: string;
  cover?: string;
  book?: readonly string[];
  volumeTitle?: string;
}

/** What the narrator reads while the overlay translates: the page arguments besides the page, and the pair. */
export interface NarratorHandoff {
  args: TranslationArgs | null;
  source: string;
  target: string;
}

const NO_PAGES: readonly string[] = [];

export function useTranslateOverlay(input: OverlayInput) {
  const { pages, rtl, allowed, series } = input;
  const [settings, update] = useTranslateSettings();
  const { engine, source, target } = settings;
  const supported = isDesktop && settings.inReader;
  const [onFlag, setOnFlag] = useState(() => readFlag(TRANSLATE_KEYS.on, false));
  const on = supported && allowed && onFlag;
  // The book the switch was last pressed on: on another one, "on" only followed from the last book.
  const [pressedFor, setPressedFor] = useState<string | null>(null);
  const flip = useCallback(
    (next: boolean) => {
      writeFlag(TRANSLATE_KEYS.on, next);
      setOnFlag(next);
      setPressedFor(series);
      return next;
    },
    [series],
  );
  /** The button, which shows its state: it flips. */
  const toggle = useCallback(() => void flip(!onFlag), [flip, onFlag]);
  /** The T key, pressed without seeing the button: on a new book whose "on" came from the last one it keeps it
   *  on, so a press meant to switch translation on never switches it off. Gives the state it leaves. */
  const press = useCallback(
    (): boolean => (onFlag && pressedFor !== series ? (setPressedFor(series), true) : flip(!onFlag)),
    [flip, onFlag, pressedFor, series],
  );

  // The engine's status: the offline pair's, the server's models, or the system translator's.
  const offline = useOfflineModel(source, target, on && engine.kind === "offline");
  const [llmStatus, setLlmStatus] = useState("");
  const [models, setModels] = useState<string[]>([]);
  const [llmTick, setLlmTick] = useState(0);
  const url = serverUrl(engine);
  useEffect(() => {
    if (!on || engine.kind !== "llm") return;
    let current = true;
    llmModels(url).then(
      (list) => {
        if (!current) return;
        const names = Array.isArray(list) ? list.filter((m): m is string => typeof m === "string") : [];
        setModels(names);
        setLlmStatus(names.length ? "installed" : "nomodel");
      },
      () => current && (setModels([]), setLlmStatus("offline")),
    );
    return () => {
      current = false;
    };
  }, [on, engine.kind, url, llmTick]);
  useEffect(() => {
    if (!on || engine.kind !== "llm") return;
    const again = () => setLlmTick((n) => n + 1);
    window.addEventListener("focus", again);
    return () => window.removeEventListener("focus", again);
  }, [on, engine.kind]);
  // The first model the server lists is chosen when none is.
  useEffect(() => {
    if (engine.kind === "llm" && !engine.model && models.length) update({ engine: { ...engine, model: models[0] } });
  }, [engine, models, update]);
  const [appleStatus, setAppleStatus] = useState("");
  useEffect(() => {
    if (!on || engine.kind !== "apple") return;
    let current = true;
    translationStatus(source, target).then(
      (s) => current && setAppleStatus(s),
      () => current && setAppleStatus("unavailable"),
    );
    return () => {
      current = false;
    };
  }, [on, engine.kind, source, target]);
  const status = engine.kind === "offline" ? offline.status : engine.kind === "llm" ? llmStatus : appleStatus;
  const translating = on && status === "installed" && source !== target && (engine.kind !== "llm" || !!engine.model);

  const [glossaryTick, setGlossaryTick] = useState(0);
  useWindowEvent(GLOSSARY_CHANGED, (which) => which === series && setGlossaryTick((n) => n + 1));
  const glossary = useMemo(
    () => readGlossary(series),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- read again when told the glossary changed
    [series, glossaryTick],
  );
  const prefix = `${source}>${target}|${glossarySignature(glossary)}|${engineKey(engine)}|`;
  const args = useMemo(() => translationArgs(engine, source, target, glossary), [engine, source, target, glossary]);

  const [results, setResults] = useState<Map<string, TypesetBubble[]>>(() => new Map());
  const [errors, setErrors] = useState<Map<string, string>>(() => new Map());
  const [waiting, setWaiting] = useState(false);
  // Pages asked again with `force`, and each run's number so a stale run stops.
  const forced = useRef(new Set<string>());
  const run = useRef(0);
  const [again, setAgain] = useState(0);

  const pageKey = pages.join("\n");
  useEffect(() => {
    if (!translating) {
      setWaiting(false);
      return;
    }
    const id = ++run.current;
    const base = (url: string, force: boolean): PageRequest | null => {
      const at = pageOf(url);
      return at ? { ...at, rtl, force, ...args } : null;
    };
    const todo = pages.filter((p) => !results.has(prefix + p) && !errors.has(prefix + p));
    void (async () => {
      if (todo.length) setWaiting(true);
      for (const page of todo) {
        const a = base(page, forced.current.has(prefix + page));
        if (!a) continue;
        try {
          const bubbles = await translatePageRequest(a);
          if (id !== run.current) return;
          forced.current.delete(prefix + page);
          setResults((m) => new Map(m).set(prefix + page, Array.isArray(bubbles) ? bubbles : []));
        } catch (e) {
          if (id !== run.current) return;
          const text = errorText(e);
          const route = routeError(text, engine.kind);
          if (route?.status === "download" && engine.kind === "offline") offline.missing();
          else if (route?.status) setAppleStatus(route.status);
          else if (route?.model) setLlmStatus(route.model);
          else setErrors((m) => new Map(m).set(prefix + page, text));
          setWaiting(false);
          return;
        }
      }
      if (id !== run.current) return;
      setWaiting(false);
      // Read ahead: as many following pages as are in view, answers ignored; only the page cache gains.
      const last = pages.length ? pageOf(pages[pages.length - 1]) : null;
      if (!last) return;
      for (let k = 1; k <= pages.length; k++)
        translatePageRequest({ ...last, pageIndex: last.pageIndex + k, rtl, ...args }).catch(() => {});
    })();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs again when the pages, the request or a retry change
  }, [translating, pageKey, prefix, rtl, again]);

  const forget = (force: boolean) => {
    for (const p of pages) if (force) forced.current.add(prefix + p);
    setResults((m) => {
      const n = new Map(m);
      for (const p of pages) n.delete(prefix + p);
      return n;
    });
    setErrors((m) => {
      const n = new Map(m);
      for (const p of pages) n.delete(prefix + p);
      return n;
    });
    setAgain((n) => n + 1);
  };
  const retranslate = () => forget(true);
  const reload = () => forget(false);

  // The whole-volume switch queues the book from the page in view; the job's focus follows the reading.
  const [wholeVolume, setWholeVolumeFlag] = useState(() => readFlag(TRANSLATE_KEYS.wholeVolume, false));
  const volume = useVolumeJob({
    active: wholeVolume && translating,
    series,
    title: input.title ?? series,
    cover: input.cover ?? "",
    label: input.volumeTitle ?? "Chapter",
    book: input.book ?? NO_PAGES,
    pages,
    args,
    rtl,
  });
  const setWholeVolume = (on: boolean) => {
    writeFlag(TRANSLATE_KEYS.wholeVolume, on);
    setWholeVolumeFlag(on);
    if (!on) volume.remove();
  };

  const bubbles = (page: string) => (on ? results.get(prefix + page) : undefined);
  const error = on ? (pages.map((p) => errors.get(prefix + p)).find(Boolean) ?? "") : "";

  const narrator: NarratorHandoff = { args: translating ? args : null, source, target };

  return {
    supported,
    on,
    toggle,
    press,
    waiting: translating && waiting,
    translating,
    source,
    target,
    status,
    engine,
    models,
    offline,
    settings,
    update,
    bubbles,
    error,
    retranslate,
    reload,
    /** The series' saved pages, counted. */
    loadSaved: () => translationHistoryStats(series),
    /** Deletes the series' saved pages, then translates the pages in view afresh. */
    deleteSaved: async () => {
      await clearTranslationHistory(series);
      retranslate();
    },
    glossary,
    narrator,
    wholeVolume,
    setWholeVolume,
    /** The whole-volume job, while the switch has one queued. */
    volumeJob: volume.id,
    ...seriesNotes(series, engine, glossary, retranslate),
    checkAgain: () => (engine.kind === "llm" ? setLlmTick((n) => n + 1) : offline.missing()),
    glossaryChanged: () => setGlossaryTick((n) => n + 1),
  };
}

export type TranslateOverlay = ReturnType<typeof useTranslateOverlay>;
