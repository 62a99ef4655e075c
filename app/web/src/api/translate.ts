// Typed wrappers of the translation commands the front end calls: the offline models (status, languages,
// install with its progress, removal), the language-model server's models, and the saved translations.
import { call, desktopOnly, invokeWithProgress, outsideValue } from "../transport/command";
import { isDesktop } from "../transport/desktop";

export type Rect = [number, number, number, number];

export interface BubbleShape {
  bbox: Rect;
  mask: string;
  fit: Rect;
  fits: Rect[];
  room: [number, number, number][];
  interior: Rect;
}

/** One translated bubble as `translate_page` answers it; coordinates are fractions of the page. */
export interface TypesetBubble {
  text: string;
  original: string;
  x: number;
  y: number;
  w: number;
  h: number;
  shape: BubbleShape | null;
  dark: boolean;
  tone: number;
  line_h: number;
  ink: [number, number, number] | null;
  paper: [number, number, number] | null;
  slant: number;
  weight: number;
  caps: boolean;
  ink_h: number;
  pitch: number;
  free: Rect | null;
}

/** One language pair's models: "installed", "download" (not on this computer) or "unsupported". */
export interface OfflineMtStatus {
  status: string;
  /** The pair's download size, 0 when the catalogue was not at hand. */
  bytes: number;
  /** Everything the model store holds now. */
  stored: number;
}

export interface LanguageStatus {
  id: string;
  status: string;
}

/** The install's progress: phase "download", "verify" or "done". */
export interface InstallProgress {
  phase: string;
  done: number;
  total: number;
}

export interface HistoryStats {
  pages: number;
  chapters: number;
  bytes: number;
}

export interface HistorySeries {
  series: string;
  title: string;
  pages: number;
  chapters: number;
  bytes: number;
  /** Unix seconds of the newest saved page. */
  last: number;
  targets: string[];
}

export interface SavedPage {
  page: number;
  source: string;
  target: string;
  engine: string;
  terms: [string, string][];
  texts: string[];
  out: string[];
  edited: number[];
  machine: string[];
  at: number;
}

export interface HistoryChapter {
  chapter: string;
  pages: SavedPage[];
}

/** Which saved page and bubble a correction is for; `text` null takes the correction back. */
export interface SavedEdit {
  series: string;
  chapter: string;
  page: number;
  source: string;
  target: string;
  engine: string;
  index: number;
  text: string | null;
}

export const OFFLINE_INSTALL_EVENT = "offline-mt:install";
const DESKTOP_ONLY = desktopOnly("Translation needs the desktop app.");

export const offlineMtStatus = (source: string, target: string) =>
  call<OfflineMtStatus>("offline_mt_status", { source, target }, DESKTOP_ONLY);

export const offlineMtLanguages = (source: string) =>
  call<LanguageStatus[]>("offline_mt_languages", { source }, outsideValue([]));

/** Downloads and installs a pair's models; each progress event reaches `onProgress`. */
export function offlineMtInstall(
  source: string,
  target: string,
  onProgress: (p: InstallProgress) => void,
): Promise<OfflineMtStatus> {
  if (!isDesktop) return Promise.reject(new Error("Translation needs the desktop app."));
  return invokeWithProgress<OfflineMtStatus, InstallProgress>(
    "offline_mt_install",
    { source, target },
    OFFLINE_INSTALL_EVENT,
    onProgress,
  );
}

/** Stops a running install of models at its next file; the install then fails with its sentence. */
export const offlineMtInstallStop = () => call<null>("offline_mt_install_stop", undefined, outsideValue(null));

export const offlineMtRemove = () => call<null>("offline_mt_remove", undefined, outsideValue(null));

/** The chat models a language-model server offers (its embedding models left out). */
export const llmModels = (url: string) => call<string[]>("llm_models", { url }, DESKTOP_ONLY);

export const translationHistoryTotal = () =>
  call<HistoryStats>("translation_history_total", undefined, outsideValue({ pages: 0, chapters: 0, bytes: 0 }));

export const translationHistoryList = () =>
  call<HistorySeries[]>("translation_history_list", undefined, outsideValue([]));

export const translationHistoryDetail = (series: string) =>
  call<HistoryChapter[]>("translation_history_detail", { series }, outsideValue([]));

export const editSavedTranslation = (e: SavedEdit) =>
  call<SavedPage>(
    "edit_saved_translation",
    {
      series: e.series,
      chapter: e.chapter,
      page: e.page,
      source: e.source,
      target: e.target,
      engine: e.engine,
      index: e.index,
      text: e.text,
    },
    DESKTOP_ONLY,
  );

export const translationHistoryStats = (series: string) =>
  call<HistoryStats>("translation_history_stats", { series }, outsideValue({ pages: 0, chapters: 0, bytes: 0 }));

export const clearTranslationHistory = (series: string) =>
  call<null>("clear_translation_history", { series }, outsideValue(null));

export const clearAllTranslationHistory = () =>
  call<null>("clear_all_translation_history", undefined, outsideValue(null));

/** The engine part of a page request: the language model's server and names, else the built-in or the
 *  system translator. */
export type EngineArgs =
  { llm: { url: string; model: string }; sourceName: string; targetName: string } | { offline: boolean };

export interface PageTranslationArgs {
  path: string;
  chapterIndex: number;
  pageIndex: number;
  rtl: boolean;
  source: string;
  target: string;
  glossary: { from: string; to: string }[];
  force?: boolean;
}

/** What a page is translated with, besides the page: the pair, the series' glossary and the engine. */
export type TranslationArgs = Pick<PageTranslationArgs, "source" | "target" | "glossary"> & EngineArgs;

/** One page and what it is translated with. */
export type PageRequest = Pick<PageTranslationArgs, "path" | "chapterIndex" | "pageIndex" | "rtl" | "force"> &
  TranslationArgs;

/** One page recognised, translated and measured: its bubbles in reading order. */
export const translatePageRequest = (request: PageRequest) =>
  call<TypesetBubble[]>("translate_page", request, DESKTOP_ONLY);

export const translatePage = (args: PageTranslationArgs, engine: EngineArgs) =>
  translatePageRequest({ ...args, ...engine });

/** The system translator's status for a pair; "unavailable" where there is none. */
export const translationStatus = (source: string, target: string) =>
  call<string>("translation_status", { source, target }, outsideValue("unavailable"));

export interface Character {
  name: string;
  /** "", "female" or "male". */
  gender: string;
  notes: string;
}

export interface Suggestion {
  from: string;
  to: string;
  note: string;
}

/** What translation keeps about a series: the story so far, who is who, the reader's instructions, the pages
 *  remembered, and the terms proposed for the glossary. */
export interface SeriesContext {
  summary: string;
  characters: Character[];
  notes: string;
  memory: unknown[];
  learned: number[];
  suggestions: Suggestion[];
  resolved: string[];
}

export const translationContext = (series: string) =>
  call<SeriesContext>("translation_context", { series }, DESKTOP_ONLY);

export const saveTranslationContext = (series: string, c: Pick<SeriesContext, "summary" | "characters" | "notes">) =>
  call<null>(
    "save_translation_context",
    { series, summary: c.summary, characters: c.characters, notes: c.notes },
    DESKTOP_ONLY,
  );

export const clearTranslationContext = (series: string) =>
  call<null>("clear_translation_context", { series }, DESKTOP_ONLY);

export const resolveTranslationSuggestion = (series: string, from: string) =>
  call<null>("resolve_translation_suggestion", { series, from }, DESKTOP_ONLY);

/** Reads the chapters translated so far into the notes; answers how many it read. */
export const learnTranslationContext = (
  series: string,
  llm: { url: string; model: string },
  glossary: { from: string; to: string }[],
) => call<number>("learn_translation_context", { series, llm, glossary }, DESKTOP_ONLY);
