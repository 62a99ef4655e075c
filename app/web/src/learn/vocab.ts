// The saved words, newest first, kept in local storage: read once, held in memory, every change written
// whole and told to every view that shows them. A word saved again keeps its place, identity and card.
import { useSyncExternalStore } from "react";
import type { Example, Lookup } from "../api/learn";
import { LEARN_KEYS } from "../store/keys";
import { moduleState } from "../store/moduleState";
import { str } from "../store/narrow";
import { isRecord, readJson, writeJson } from "../store/storage";
import { completeCard, newCard, type Card } from "./srs";

export interface VocabEntry {
  id: string;
  text: string;
  translation: string;
  lemma: string;
  reading: string;
  definition: string;
  notes: string;
  pos: string;
  examples: Example[];
  sentence: string;
  sentenceTranslation: string;
  source: string;
  target: string;
  /** The series path, else its title. */
  series: string;
  seriesTitle: string;
  chapter: string;
  chapterIndex: number | null;
  /** Counted from 1. */
  page: number | null;
  added: number;
  srs: Card;
  reviewed?: number;
}

/** Where a word was picked and what it was looked up as. */
export type SavedWord = Pick<
  VocabEntry,
  "text" | "sentence" | "source" | "target" | "series" | "seriesTitle" | "chapter" | "chapterIndex" | "page"
> & { lookup: Lookup };

const int = (v: unknown) => (typeof v === "number" && Number.isInteger(v) && v >= 0 ? v : null);

function readEntry(v: unknown): VocabEntry | null {
  if (!isRecord(v) || typeof v.text !== "string" || !v.text.trim()) return null;
  const examples = (Array.isArray(v.examples) ? v.examples : [])
    .filter(isRecord)
    .map((e) => ({ text: str(e.text), translation: str(e.translation) }));
  return {
    id: str(v.id) || newId(0),
    text: v.text,
    translation: str(v.translation),
    lemma: str(v.lemma),
    reading: str(v.reading),
    definition: str(v.definition),
    notes: str(v.notes),
    pos: str(v.pos),
    examples,
    sentence: str(v.sentence),
    sentenceTranslation: str(v.sentenceTranslation),
    source: str(v.source),
    target: str(v.target),
    series: str(v.series),
    seriesTitle: str(v.seriesTitle),
    chapter: str(v.chapter),
    chapterIndex: int(v.chapterIndex),
    page: int(v.page),
    added: typeof v.added === "number" && Number.isFinite(v.added) ? v.added : 0,
    // A card that was never stored is due at once.
    srs: completeCard(v.srs, 0),
    ...(typeof v.reviewed === "number" && Number.isFinite(v.reviewed) ? { reviewed: v.reviewed } : {}),
  };
}

const base36 = (n: number) => Array.from({ length: n }, () => Math.floor(Math.random() * 36).toString(36)).join("");
export const newId = (now: number) => now.toString(36) + base36(5);

export const sameWord = (a: { source: string; text: string }, b: { source: string; text: string }) =>
  a.source === b.source && a.text.trim().toLowerCase() === b.text.trim().toLowerCase();

let entries!: VocabEntry[] | null;
const subscribers = new Set<() => void>();
moduleState(() => {
  entries = null;
  subscribers.clear();
});

export function vocabulary(): VocabEntry[] {
  if (!entries) {
    const v = readJson(LEARN_KEYS.vocab);
    entries = Array.isArray(v) ? v.map(readEntry).filter((e): e is VocabEntry => !!e) : [];
  }
  return entries;
}

function store(next: VocabEntry[]): void {
  entries = next;
  writeJson(LEARN_KEYS.vocab, next);
  for (const s of [...subscribers]) s();
}

/** Saves the word: over the same word in place, keeping its id, first save and card; else first in the list. */
export function saveWord(w: SavedWord, now = Date.now()): VocabEntry {
  const list = vocabulary();
  const fields = {
    text: w.text.trim(),
    translation: w.lookup.translation,
    lemma: w.lookup.lemma,
    reading: w.lookup.reading,
    definition: w.lookup.definition,
    notes: w.lookup.notes,
    pos: w.lookup.part_of_speech,
    examples: Array.isArray(w.lookup.examples) ? w.lookup.examples : [],
    sentence: w.sentence,
    sentenceTranslation: w.lookup.sentence_translation,
    source: w.source,
    target: w.target,
    series: w.series,
    seriesTitle: w.seriesTitle,
    chapter: w.chapter,
    chapterIndex: w.chapterIndex,
    page: w.page,
  };
  const at = list.findIndex((e) => sameWord(e, fields));
  if (at >= 0) {
    const was = list[at];
    const entry: VocabEntry = { ...was, ...fields, id: was.id, added: was.added, srs: was.srs };
    store(list.map((e, i) => (i === at ? entry : e)));
    return entry;
  }
  const entry: VocabEntry = { ...fields, id: newId(now), added: now, srs: newCard(now) };
  store([entry, ...list]);
  return entry;
}

export function deleteWord(id: string): void {
  const list = vocabulary();
  if (list.some((e) => e.id === id)) store(list.filter((e) => e.id !== id));
}

export function updateCard(id: string, srs: Card, now = Date.now()): void {
  store(vocabulary().map((e) => (e.id === id ? { ...e, srs, reviewed: now } : e)));
}

/** The cards due now, earliest first. */
export const dueEntries = (list: readonly VocabEntry[], now: number) =>
  list.filter((e) => !(e.srs.due > now)).sort((a, b) => a.srs.due - b.srs.due);

const subscribe = (cb: () => void) => {
  subscribers.add(cb);
  return () => subscribers.delete(cb);
};

export const useVocabulary = () => useSyncExternalStore(subscribe, vocabulary);
