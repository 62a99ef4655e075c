// How a source's chapter list compares with the series' plan: its numbers, whether it lists whole volumes,
// what it misses and adds, whether its numbering differs systematically, and the badge and line that say so.
import type { Volume } from "./planModel";

export interface SourceListing {
  /** Distinct finite chapter numbers, ascending. */
  numbers: number[];
  wholeVolumes: boolean;
}

export function listingOf(chapters: readonly { name?: unknown; chapter_number?: unknown }[]): SourceListing {
  const numbers = [
    ...new Set(
      chapters.map((c) => c.chapter_number).filter((n): n is number => typeof n === "number" && Number.isFinite(n)),
    ),
  ].sort((a, b) => a - b);
  const names = chapters.map((c) => (typeof c.name === "string" ? c.name.trim().toLowerCase() : ""));
  const chapterNamed = names.some((n) => /^ch(?:apter|\.| )/.test(n));
  const volumeNamed = names.filter((n) => /^vol(?:ume|\.| )/.test(n)).length;
  return { numbers, wholeVolumes: names.length > 0 && !chapterNamed && volumeNamed >= 0.8 * names.length };
}

export interface Comparison {
  missing: number[];
  extra: number[];
  /** For a whole-volume source: the plan volumes it does not list. */
  missingVolumes: number | null;
  numberedDifferently: boolean;
}

const close = (a: number, b: number) => Math.abs(a - b) < 1e-9;

export function compare(plan: readonly Volume[], listing: SourceListing): Comparison {
  const has = (list: readonly number[], x: number) => list.some((y) => close(x, y));
  if (listing.wholeVolumes) {
    const lacking = plan.filter((v) => !has(listing.numbers, v.n));
    return {
      missing: lacking.flatMap((v) => v.chapters),
      extra: [],
      missingVolumes: lacking.length,
      numberedDifferently: false,
    };
  }
  const planned = plan.flatMap((v) => v.chapters);
  const missing = planned.filter((c) => !has(listing.numbers, c));
  const extra = planned.length > 0 ? listing.numbers.filter((c) => !has(planned, c)) : [];
  return { missing, extra, missingVolumes: null, numberedDifferently: numberedDifferently(missing, extra) };
}

/** Missing chapters with a fraction whose whole part the source has as an extra ("plan-split"), or whole
 *  missing chapters that the source splits into fractions ("source-split"): the larger group (plan-split on
 *  a tie) must have at least 3 members and be at least 30 % of the missing. */
export function numberedDifferently(missing: readonly number[], extra: readonly number[]): boolean {
  if (missing.length === 0) return false;
  const extraWhole = new Set(extra.filter(Number.isInteger));
  const splitParts = new Set(extra.filter((x) => !Number.isInteger(x)).map(Math.floor));
  const planSplit = missing.filter((m) => !Number.isInteger(m) && extraWhole.has(Math.floor(m))).length;
  const sourceSplit = missing.filter((m) => Number.isInteger(m) && splitParts.has(m)).length;
  const group = planSplit >= sourceSplit ? planSplit : sourceSplit;
  return group >= 3 && group >= 0.3 * missing.length;
}

export type SourceState = "checking" | "notFound" | "unreachable" | "found";

const plural = (n: number, one: string) => `${n} ${one}${n === 1 ? "" : "s"}`;

export function badgeOf(state: SourceState, c: Comparison | null, hasPlan: boolean): string | null {
  if (state === "checking") return "Checking…";
  if (state === "notFound") return "Not found";
  if (state === "unreachable") return "Unreachable";
  if (!c || !hasPlan) return null;
  if (c.numberedDifferently) return "Numbered differently";
  if (c.missing.length === 0 && c.extra.length === 0) return "Matches the plan";
  if (c.missingVolumes !== null) return `${plural(c.missingVolumes, "volume")} missing`;
  if (c.missing.length > 0) return `${c.missing.length} missing${c.extra.length > 0 ? ` · +${c.extra.length}` : ""}`;
  return `+${c.extra.length} extra`;
}

/** A chapter number with at most two decimals. */
export const numberText = (n: number) => String(Math.round(n * 100) / 100);

/** The second line: the count, the range and the matched title. */
export function lineOf(listing: SourceListing, matchTitle: string): string {
  const n = listing.numbers;
  const unit = listing.wholeVolumes ? "volume" : "chapter";
  const parts = [plural(n.length, unit)];
  if (n.length > 0) {
    const first = numberText(n[0]);
    const last = numberText(n[n.length - 1]);
    parts.push(`${listing.wholeVolumes ? "Vol. " : "ch. "}${first === last ? first : `${first}–${last}`}`);
  }
  if (matchTitle) parts.push(`“${matchTitle}”`);
  return parts.join(" · ");
}

/** The series on its source: the match's address joined to the source's base (a base's own path kept, an
 *  absolute address as it is), else the Suwayomi server's own page for it. */
export function mangaAddress(
  url: string | undefined,
  baseUrl: string | undefined,
  serverUrl: string,
  mangaId: number | string,
): string {
  if (url && /^[a-z][a-z0-9+.-]*:\/\//i.test(url)) return url;
  if (url && baseUrl) return `${baseUrl.replace(/\/+$/, "")}/${url.replace(/^\/+/, "")}`;
  return `${serverUrl.replace(/\/+$/, "")}/manga/${mangaId}`;
}
