// Volume and chapter numbers read from item labels ("Vol. 3", "v03", "ch5"), for the Series page's picks
// and for items a reading room asks for.
const NUMBER = String.raw`0*(\d+(?:\.\d+)?)`;
// A marker starts a word; a dot may follow the long forms only.
const markers = (short: string, mid: string, long: string) =>
  new RegExp(String.raw`(?:^|[^a-z0-9])(?:${long}\.?|${mid}\.?|${short})\s*${NUMBER}`, "gi");
const VOLUME = markers("v", "vol", "volume");
const CHAPTER = markers("c", "ch", "chapter");

const lastMatch = (re: RegExp, text: string): number | null => {
  let found: number | null = null;
  for (const m of text.matchAll(re)) found = Number(m[1]);
  return found;
};

export type UnitKind = "volume" | "chapter";
const unitOf = (kind: string): UnitKind => (kind === "volume" ? "volume" : "chapter");

/** The number after the last marker of the item's kind; without a marker, the last number anywhere. */
export function itemNumber(text: string, kind: string): number | null {
  const marked = lastMatch(unitOf(kind) === "volume" ? VOLUME : CHAPTER, text);
  if (marked !== null) return marked;
  const any = [...text.matchAll(/\d+(?:\.\d+)?/g)];
  return any.length ? Number(any[any.length - 1][0]) : null;
}

/** What a wanted label names: a volume when a volume marker is followed by a digit, else a chapter; its
 *  number after the last marker of that kind, none without one (no fallback to a bare number). */
export function wantedUnit(label: string): { kind: UnitKind; n: number | null } {
  const volume = lastMatch(VOLUME, label);
  if (volume !== null) return { kind: "volume", n: volume };
  return { kind: "chapter", n: lastMatch(CHAPTER, label) };
}

/** The marked number alone, for matching a wanted item's number. */
export const markedNumber = (text: string, kind: UnitKind) => lastMatch(kind === "volume" ? VOLUME : CHAPTER, text);
