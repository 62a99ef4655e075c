// Syllable breaks for the languages whose long words the overlay may hyphenate. The patterns load on first
// use (they are large), one language at a time.
type Hyphenator = { hyphenateSync(text: string, options?: { hyphenChar?: string; minWordLength?: number }): string };

const loaders: Record<string, () => Promise<Hyphenator>> = {
  es: () => import("hyphen/es") as Promise<Hyphenator>,
  pt: () => import("hyphen/pt") as Promise<Hyphenator>,
  it: () => import("hyphen/it") as Promise<Hyphenator>,
  ca: () => import("hyphen/ca") as Promise<Hyphenator>,
  gl: () => import("hyphen/gl") as Promise<Hyphenator>,
};

/** A word cut into its syllables; the word alone when it has fewer than 8 letters or no usable break. */
export type SyllableSplit = (word: string) => string[];

const BREAK = "\u0001";
const MIN_WORD = 8;
const MIN_SIDE = 3;

/** The language of a code such as "pt-BR", when it is one the overlay hyphenates. */
export const hyphenLanguage = (code: string) => {
  const base = code.toLowerCase().split(/[-_]/)[0];
  return base in loaders ? base : null;
};

const letterCount = (s: string) => (s.match(/\p{L}/gu) ?? []).length;

/** Keeps only the breaks with at least 3 letters on each side, for words of 8 letters or more. */
export function splitWith(h: Hyphenator): SyllableSplit {
  return (word) => {
    if (letterCount(word) < MIN_WORD) return [word];
    const parts = h.hyphenateSync(word, { hyphenChar: BREAK, minWordLength: MIN_WORD }).split(BREAK);
    const out: string[] = [];
    let left = 0;
    const total = letterCount(word);
    for (const part of parts) {
      const n = letterCount(part);
      if (out.length > 0 && left >= MIN_SIDE && total - left >= MIN_SIDE) out.push(part);
      else if (out.length > 0) out[out.length - 1] += part;
      else out.push(part);
      left += n;
    }
    return out;
  };
}

const loaded = new Map<string, Promise<SyllableSplit | null>>();

/** The split for a target language, or null for one without hyphenation (or whose patterns fail to load). */
export function loadSyllables(code: string): Promise<SyllableSplit | null> {
  const lang = hyphenLanguage(code);
  if (!lang) return Promise.resolve(null);
  let p = loaded.get(lang);
  if (!p) {
    p = loaders[lang]().then(
      (m) => splitWith((m as { default?: Hyphenator }).default ?? m),
      () => null,
    );
    loaded.set(lang, p);
  }
  return p;
}
