// Chapter lists as contributors write them: "1-8, 8.5, 9" read into chapters, shown back compressed, and the
// guesses the volume-plan editor offers for the volumes still empty.

/** A chapter: a whole number, or the text of a fractional one without trailing zeros ("8.5"). */
export type Chapter = number | string;

const RANGE = /^(\d{1,5})[-–](\d{1,5})$/;
const NUMBER = /^\d{1,5}(\.\d{1,3})?$/;
export const MAX_RANGE = 2000;

const chapterOf = (n: number): Chapter => (Number.isInteger(n) ? n : String(n));

/** The chapters a text names, duplicates dropped; [] for blank text, null when any item is unreadable. */
export function parseChapters(text: string): Chapter[] | null {
  const items = text.split(/[,;\s]+/).filter(Boolean);
  const out: Chapter[] = [];
  const seen = new Set<number>();
  const add = (n: number) => {
    if (!seen.has(n)) {
      seen.add(n);
      out.push(chapterOf(n));
    }
  };
  for (const item of items) {
    const r = RANGE.exec(item);
    if (r) {
      const a = Number(r[1]);
      const b = Number(r[2]);
      if (b < a || b - a > MAX_RANGE) return null;
      for (let n = a; n <= b; n++) add(n);
    } else if (NUMBER.test(item)) add(Number(item));
    else return null;
  }
  return out;
}

/** A number followed by a dash and nothing else: a range the user has not finished, which counts as empty. */
export const isOpenRange = (text: string) => /^\s*\d{1,5}\s*[-–]\s*$/.test(text);

/** The chapters of a volume's text when it holds any; null for empty, open or unreadable text. */
export function filledChapters(text: string): Chapter[] | null {
  if (isOpenRange(text)) return null;
  const c = parseChapters(text);
  return c && c.length > 0 ? c : null;
}

/** Sorted, with runs of consecutive whole numbers as ranges: 1-8, 8.5, 9-12. */
export function chapterText(chapters: readonly unknown[]): string {
  const nums = [...new Set(chapters.map(Number).filter(Number.isFinite))].sort((a, b) => a - b);
  const out: string[] = [];
  for (let i = 0; i < nums.length; i++) {
    let j = i;
    while (Number.isInteger(nums[j]) && nums[j + 1] === nums[j] + 1) j++;
    out.push(j > i ? `${nums[i]}-${nums[j]}` : String(nums[i]));
    i = j;
  }
  return out.join(", ");
}

export interface RowGuess {
  /** The first chapter the volume would start with. */
  start: number;
  /** What an empty row would hold: "<start>" or "<start>-<end>"; null before any volume sets a size. */
  guess: string | null;
}

/** For each volume in order: where it starts after the ones before, and a guess of its chapters from the
 *  rounded average size of the last (up to) three filled volumes. */
export function planGuesses(values: readonly string[]): RowGuess[] {
  const sizes: number[] = [];
  let last = 0;
  return values.map((v) => {
    const start = last + 1;
    const recent = sizes.slice(-3);
    const size = recent.length ? Math.round(recent.reduce((a, b) => a + b, 0) / recent.length) : 0;
    const guess = size <= 0 ? null : size === 1 ? String(start) : `${start}-${start + size - 1}`;
    const filled = filledChapters(v);
    if (filled) {
      const nums = filled.map(Number);
      last = Math.floor(Math.max(...nums));
      sizes.push(nums.filter(Number.isInteger).length);
    } else if (size > 0) last += size;
    return { start, guess };
  });
}

/** What Enter makes of a row: an empty or open value becomes the guess; a single whole number above the
 *  row's start becomes "<start>-<number>"; anything else stays. */
export function completeRow(value: string, row: RowGuess): string {
  const v = value.trim();
  if (!v || isOpenRange(v)) return row.guess ?? v;
  if (/^\d{1,5}$/.test(v) && Number(v) > row.start) return `${row.start}-${v}`;
  return value;
}

/** The next row's start after a completed one: "<largest chapter + 1>-"; null when the row holds nothing. */
export function nextPrefill(value: string): string | null {
  const c = filledChapters(value);
  return c ? `${Math.floor(Math.max(...c.map(Number))) + 1}-` : null;
}
