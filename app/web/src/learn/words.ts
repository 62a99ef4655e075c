// A bubble's text as words, and which saved words it holds: whole words, except in the languages written
// without spaces between words, where a saved word counts wherever it appears.
import type { VocabEntry } from "./vocab";

export interface Segment {
  text: string;
  word: boolean;
}

const LETTER = /\p{L}/u;
const BREAKS = /([\s.,!?;:"“”…()]+)/u;

/** The text cut into segments, the word-like ones marked: the locale's word segmenter, else white space and
 *  punctuation runs. */
export function segments(text: string, lang: string): Segment[] {
  const Segmenter = (Intl as { Segmenter?: typeof Intl.Segmenter }).Segmenter;
  if (Segmenter) {
    try {
      return [...new Segmenter(lang, { granularity: "word" }).segment(text)].map((s) => ({
        text: s.segment,
        word: !!s.isWordLike,
      }));
    } catch {
      /* an unknown language tag: the plain split below */
    }
  }
  return text
    .split(BREAKS)
    .filter((p) => p !== "")
    .map((p) => ({ text: p, word: LETTER.test(p) }));
}

const UNSPACED = ["ja", "zh", "th", "lo", "km", "my"];
export const wholeWords = (lang: string) => !UNSPACED.some((p) => lang.startsWith(p));

/** What the vocabulary of one language looks for: single words as a set, everything else as text to find. */
export interface SavedIndex {
  lang: string;
  words: Map<string, string>;
  phrases: [string, string][];
}

export function savedIndex(list: readonly VocabEntry[], lang: string): SavedIndex {
  const index: SavedIndex = { lang, words: new Map(), phrases: [] };
  const whole = wholeWords(lang);
  for (const e of list) {
    const text = e.text.trim();
    if (e.source !== lang || !text) continue;
    const lower = text.toLowerCase();
    if (whole && !/\s/u.test(text)) {
      if (!index.words.has(lower)) index.words.set(lower, text);
    } else index.phrases.push([lower, text]);
  }
  return index;
}

/** The saved words the text holds, each once, in the vocabulary's order for phrases after the words. */
export function savedWordsIn(text: string, index: SavedIndex): string[] {
  const found = new Set<string>();
  if (index.words.size)
    for (const s of segments(text, index.lang)) {
      const hit = s.word && index.words.get(s.text.toLowerCase());
      if (hit) found.add(hit);
    }
  if (index.phrases.length) {
    const lower = text.toLowerCase();
    for (const [p, original] of index.phrases) if (lower.includes(p)) found.add(original);
  }
  return [...found];
}

/** A mouse selection as a phrase: white space collapsed and trimmed. */
export const selectedPhrase = (selection: string) => selection.replace(/\s+/gu, " ").trim();
