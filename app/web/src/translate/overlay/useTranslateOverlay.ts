// The reader's page translation: which pages in view still need their bubbles, asking for them one after
// another (the first error stops the run), reading ahead as many pages as are in view, and routing the
// engine's errors to the status they mean. Results are kept per language pair, glossary, engine and page.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  llmModels,
  translatePage,
  translationStatus,
  type EngineArgs,
  type PageTranslationArgs,
} from "../../api/translate";
import { TRANSLATE_KEYS } from "../../store/keys";
import { isRecord, readFlag, readJson, writeFlag } from "../../store/storage";
import { isDesktop } from "../../transport/desktop";
import { errorText } from "../../transport/errors";
import { languageName } from "../languages";
import { serverUrl, useTranslateSettings, type EngineSetting } from "../settings";
import { useOfflineModel } from "../useOfflineModel";
import type { TypesetBubble } from "./typeset";

export interface GlossaryEntry {
  from: string;
  to: string;
}

/** The series' glossary from storage (keyed by series path, else title); entries without `from` dropped. */
export function readGlossary(series: string): GlossaryEntry[] {
  const all = readJson(TRANSLATE_KEYS.glossary);
  const list = isRecord(all) ? all[series] : null;
  if (!Array.isArray(list)) return [];
  return list
    .filter((e): e is Record<string, unknown> => isRecord(e) && typeof e.from === "string")
    .map((e) => ({ from: e.from as string, to: typeof e.to === "string" ? e.to : "" }));
}

export const glossarySignature = (g: readonly GlossaryEntry[]) => g.map((e) => `${e.from}\u0001${e.to}`).join("\u0002");

export const engineKey = (e: EngineSetting) =>
  e.kind === "llm" ? `llm:${e.model}@${serverUrl(e)}` : e.kind === "offline" ? "offline" : "apple";

export function engineArgs(e: EngineSetting, source: string, target: string): EngineArgs {
  if (e.kind === "llm")
    return {
      llm: { url: serverUrl(e), model: e.model },
      sourceName: languageName(source),
      targetName: languageName(target),
    };
  return { offline: e.kind === "offline" };
}

/** The series path a `reader:` URL carries: UTF-8 in unpadded base64url. */
function decodePath(value: string): string | null {
  try {
    const b64 = value.replace(/-/g, "+").replace(/_/g, "/");
    const bin = atob(b64 + "=".repeat((4 - (b64.length % 4)) % 4));
    return new TextDecoder("utf-8", { fatal: true }).decode(Uint8Array.from(bin, (c) => c.charCodeAt(0)));
  } catch {
    return null;
  }
}

/** Series path, chapter and page of a `reader:` URL; null for any other. */
export function pageOf(url: string): { path: string; chapterIndex: number; pageIndex: number } | null {
  if (!url.startsWith("reader:")) return null;
  const q = new URLSearchParams(url.slice(url.indexOf("?") + 1));
  const path = decodePath(q.get("p") ?? "");
  const chapterIndex = Number(q.get("c"));
  const pageIndex = Number(q.get("pg"));
  if (!path || !Number.isInteger(chapterIndex) || !Number.isInteger(pageIndex) || chapterIndex < 0 || pageIndex < 0)
    return null;
  return { path, chapterIndex, pageIndex };
}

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
}

export function useTranslateOverlay({ pages, rtl, allowed, series }: OverlayInput) {
  const [settings, update] = useTranslateSettings();
  const { engine, source, target } = settings;
  const supported = isDesktop && settings.inReader;
  const [onFlag, setOnFlag] = useState(() => readFlag(TRANSLATE_KEYS.on, false));
  const on = supported && allowed && onFlag;
  const toggle = useCallback(() => {
    setOnFlag((o) => {
      writeFlag(TRANSLATE_KEYS.on, !o);
      return !o;
    });
  }, []);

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
  const glossary = useMemo(
    () => readGlossary(series),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- read again when told the glossary changed
    [series, glossaryTick],
  );
  const prefix = `${source}>${target}|${glossarySignature(glossary)}|${engineKey(engine)}|`;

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
    const base = (url: string, force: boolean): PageTranslationArgs | null => {
      const at = pageOf(url);
      return at ? { ...at, rtl, source, target, glossary, force } : null;
    };
    const args = engineArgs(engine, source, target);
    const todo = pages.filter((p) => !results.has(prefix + p) && !errors.has(prefix + p));
    void (async () => {
      if (todo.length) setWaiting(true);
      for (const page of todo) {
        const a = base(page, forced.current.has(prefix + page));
        if (!a) continue;
        try {
          const bubbles = await translatePage(a, args);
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
        translatePage({ ...last, pageIndex: last.pageIndex + k, rtl, source, target, glossary }, args).catch(() => {});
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

  const bubbles = (page: string) => (on ? results.get(prefix + page) : undefined);
  const error = on ? (pages.map((p) => errors.get(prefix + p)).find(Boolean) ?? "") : "";

  // What the narrator reads instead of the page's own text while translation is on.
  const translationArgs = translating ? { source, target, glossary, engine: engineArgs(engine, source, target) } : null;

  return {
    supported,
    on,
    toggle,
    translationArgs,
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
    checkAgain: () => (engine.kind === "llm" ? setLlmTick((n) => n + 1) : offline.missing()),
    glossaryChanged: () => setGlossaryTick((n) => n + 1),
  };
}

export type TranslateOverlay = ReturnType<typeof useTranslateOverlay>;
