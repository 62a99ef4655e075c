// The tag rules: labels to show only (all or any of them), labels to hide and words to hide, and the label
// list the rules panel offers.
import { labelsOf, type Item } from "./items";

export interface TagRules {
  include: string[];
  match: "all" | "any";
  genres: string[];
  words: string[];
}

export const NO_RULES: TagRules = { include: [], match: "all", genres: [], words: [] };

export interface Label {
  label: string;
  count: number;
  kind: "genre" | "tag";
}

export type LabelState = "off" | "only" | "hidden";

const low = (s: string) => s.toLowerCase();
const has = (list: readonly string[], label: string) => list.some((l) => low(l) === low(label));
const without = (list: readonly string[], label: string) => list.filter((l) => low(l) !== low(label));

export const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

/** Every genre and tag of the catalogue with how many series carry it; a label that is a genre anywhere
 *  counts as a genre. */
export function labelList(items: readonly Item[]): Label[] {
  const by = new Map<string, Label>();
  for (const it of items) {
    const seen = new Set<string>();
    for (const [list, kind] of [
      [it.genres, "genre"],
      [it.tags, "tag"],
    ] as const)
      for (const l of list) {
        const k = low(l);
        if (seen.has(k)) continue;
        seen.add(k);
        const e = by.get(k);
        if (e) {
          e.count++;
          if (kind === "genre") e.kind = "genre";
        } else by.set(k, { label: l, count: 1, kind });
      }
  }
  return [...by.values()].sort((a, b) => collator.compare(a.label, b.label));
}

export function labelState(rules: TagRules, label: string): LabelState {
  if (has(rules.include, label)) return "only";
  if (has(rules.genres, label)) return "hidden";
  return "off";
}

/** off → show only → hidden → off. */
export function cycleLabel(rules: TagRules, label: string): TagRules {
  const state = labelState(rules, label);
  const include = without(rules.include, label);
  const genres = without(rules.genres, label);
  if (state === "off") return { ...rules, include: [...include, label], genres };
  if (state === "only") return { ...rules, include, genres: [...genres, label] };
  return { ...rules, include, genres };
}

/** Adds a hidden word unless one equal to it in lower case is there. */
export function addWord(rules: TagRules, word: string): TagRules {
  const w = word.trim();
  if (!w || has(rules.words, w)) return rules;
  return { ...rules, words: [...rules.words, w] };
}

export const removeWord = (rules: TagRules, word: string): TagRules => ({
  ...rules,
  words: without(rules.words, word),
});

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/** Matches any of the words as a whole word: letters and digits of any script are word characters. */
export function wordPattern(words: readonly string[]): RegExp | null {
  const list = words.map((w) => w.trim()).filter(Boolean);
  if (list.length === 0) return null;
  return new RegExp(`(?<![\\p{L}\\p{N}])(?:${list.map(escape).join("|")})(?![\\p{L}\\p{N}])`, "iu");
}

/** A predicate for "the rules hide this series"; built once per rules. */
export function hiddenBy(rules: TagRules): (it: Item) => boolean {
  const hidden = new Set(rules.genres.map(low));
  const words = wordPattern(rules.words);
  return (it) => {
    if (hidden.size > 0 && labelsOf(it).some((l) => hidden.has(low(l)))) return true;
    if (!words) return false;
    return [it.title, it.romaji, ...it.alt, it.description, ...labelsOf(it)].some((t) => t && words.test(t));
  };
}

/** A predicate for the show-only labels (true when there are none). */
export function shownOnly(rules: TagRules): (it: Item) => boolean {
  const want = rules.include.map(low);
  if (want.length === 0) return () => true;
  return (it) => {
    const mine = new Set(labelsOf(it).map(low));
    return rules.match === "any" ? want.some((l) => mine.has(l)) : want.every((l) => mine.has(l));
  };
}

export const MOST_USED = 24;
export const FILTER_FIELD_AFTER = 12;

/** The labels the panel shows: all of them while filtering or opened; past 24, the 24 most used plus those
 *  with a state; in collation order either way. */
export function shownLabels(
  labels: readonly Label[],
  rules: TagRules,
  filter: string,
  showAll: boolean,
): { shown: Label[]; folded: boolean } {
  const f = filter.trim().toLowerCase();
  if (f) return { shown: labels.filter((l) => l.label.toLowerCase().includes(f)), folded: false };
  if (showAll || labels.length <= MOST_USED) return { shown: [...labels], folded: false };
  const top = new Set(
    [...labels]
      .sort((a, b) => b.count - a.count || collator.compare(a.label, b.label))
      .slice(0, MOST_USED)
      .map((l) => l.label),
  );
  return { shown: labels.filter((l) => top.has(l.label) || labelState(rules, l.label) !== "off"), folded: true };
}

const strings = (v: unknown) =>
  Array.isArray(v) ? v.filter((x): x is string => typeof x === "string" && !!x.trim()) : [];

/** Stored rules read leniently: anything unusable becomes its default. */
export function rulesOf(v: unknown): TagRules {
  if (!v || typeof v !== "object" || Array.isArray(v)) return NO_RULES;
  const r = v as Record<string, unknown>;
  return {
    include: strings(r.include),
    match: r.match === "any" ? "any" : "all",
    genres: strings(r.genres),
    words: strings(r.words),
  };
}
