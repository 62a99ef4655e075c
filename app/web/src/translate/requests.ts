// What a page request carries besides its page: the series' glossary, the language pair and the engine's
// arguments, built the same way for the reader's overlay, the background queue, the narrator and Learn.
import type { EngineArgs, TranslationArgs } from "../api/translate";
import { TRANSLATE_KEYS } from "../store/keys";
import { isRecord, readJson, writeJson } from "../store/storage";
import { emitWindowEvent } from "../transport/windowEvents";
import { languageName } from "./languages";
import { readTranslateSettings, serverUrl, type EngineSetting } from "./settings";

export interface GlossaryEntry {
  from: string;
  to: string;
}

export const GLOSSARY_CHANGED = "pagelin:glossary-changed";

const allGlossaries = (): Record<string, unknown> => {
  const all = readJson(TRANSLATE_KEYS.glossary);
  return isRecord(all) ? all : {};
};

/** The series' glossary from storage (keyed by series path, else title); entries without `from` dropped. */
export function readGlossary(series: string): GlossaryEntry[] {
  const list = allGlossaries()[series];
  if (!Array.isArray(list)) return [];
  return list
    .filter((e): e is Record<string, unknown> => isRecord(e) && typeof e.from === "string")
    .map((e) => ({ from: e.from as string, to: typeof e.to === "string" ? e.to : "" }));
}

/** Stores the series' list (an empty one removes the series' entry) and tells the readers of it. */
export function writeGlossary(series: string, list: readonly GlossaryEntry[]): void {
  const all = allGlossaries();
  if (list.length) all[series] = list;
  else delete all[series];
  writeJson(TRANSLATE_KEYS.glossary, all);
  emitWindowEvent(GLOSSARY_CHANGED, series);
}

/** Both trimmed; a blank term or series adds nothing; a term equal but for case is replaced, at the end. */
export function addGlossaryTerm(series: string, from: string, to: string): GlossaryEntry[] {
  const term = { from: from.trim(), to: to.trim() };
  const list = readGlossary(series);
  if (!term.from || !series) return list;
  const lower = term.from.toLowerCase();
  const next = [...list.filter((e) => e.from.toLowerCase() !== lower), term];
  writeGlossary(series, next);
  return next;
}

export function removeGlossaryTerm(series: string, from: string): GlossaryEntry[] {
  const next = readGlossary(series).filter((e) => e.from !== from);
  writeGlossary(series, next);
  return next;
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

export const translationArgs = (
  engine: EngineSetting,
  source: string,
  target: string,
  glossary: GlossaryEntry[],
): TranslationArgs => ({ source, target, glossary, ...engineArgs(engine, source, target) });

/** The arguments a page of this series is translated with now, from the stored settings. */
export function seriesTranslationSettings(series: string): TranslationArgs {
  const { engine, source, target } = readTranslateSettings();
  return translationArgs(engine, source, target, readGlossary(series));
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

export interface PagePlace {
  path: string;
  chapterIndex: number;
  pageIndex: number;
}

/** Series path, chapter and page of a `reader:` URL; null for any other. */
export function pageOf(url: string): PagePlace | null {
  if (!url.startsWith("reader:")) return null;
  const q = new URLSearchParams(url.slice(url.indexOf("?") + 1));
  const path = decodePath(q.get("p") ?? "");
  const chapterIndex = Number(q.get("c"));
  const pageIndex = Number(q.get("pg"));
  if (!path || !Number.isInteger(chapterIndex) || !Number.isInteger(pageIndex) || chapterIndex < 0 || pageIndex < 0)
    return null;
  return { path, chapterIndex, pageIndex };
}
