// What Discover's download dialog decides without showing anything: the matches it lists, and what is left of
// a request once the user said whether the parts already owned come again as copies.
import type { MangaSummary, SourceInfo } from "../api/suwayomi";
import { titleScore } from "./matching";
import type { PlanEntry } from "./model";

export const MOST_MATCHES = 8;

/** The source's results best first by their title's score against the series, at most eight. */
export function rankMatches(results: MangaSummary[], title: string): MangaSummary[] {
  return results
    .map((r, i) => ({ r, i, s: titleScore(title, r.title ?? "") }))
    .sort((a, b) => b.s - a.s || a.i - b.i)
    .slice(0, MOST_MATCHES)
    .map((x) => x.r);
}

export interface DownloadAsk {
  /** What the request names: volumes (plan entries) or chapters of a raw download. */
  kind: "volumes" | "chapters";
  plan: PlanEntry[];
  /** The numbers of what is asked for that the library already has. */
  owned: number[];
}

const asked = (a: DownloadAsk) =>
  a.kind === "volumes" ? a.plan.map((p) => p.n) : [...new Set(a.plan.flatMap((p) => p.chapters))];

/** How many of the asked-for parts are owned, and of how many. */
export function ownedCount(a: DownloadAsk): { owned: number; total: number } {
  const all = asked(a);
  const have = new Set(a.owned);
  return { owned: all.filter((n) => have.has(n)).length, total: all.length };
}

/** The request after the answer: everything (as copies) or only what is missing; `force` exactly when
 *  something owned is in it. */
export function afterAnswer(a: DownloadAsk, includeOwned: boolean): { plan: PlanEntry[]; force: boolean } {
  const have = new Set(a.owned);
  const { owned } = ownedCount(a);
  if (includeOwned) return { plan: a.plan, force: owned > 0 };
  const plan =
    a.kind === "volumes"
      ? a.plan.filter((p) => !have.has(p.n))
      : a.plan
          .map((p) => {
            const chapters = p.chapters.filter((c) => !have.has(c));
            return { ...p, chapters, count: chapters.length };
          })
          .filter((p) => p.chapters.length > 0);
  return { plan, force: false };
}

/** The copies' names as the question lists them: four, then "…and N more". */
export function copyNamesShown(names: string[]): string[] {
  if (names.length <= 4) return names;
  return [...names.slice(0, 4), `…and ${names.length - 4} more`];
}

/** What the download dialog reaches the back end through (a fake in tests). */
export interface DialogTools {
  connected(): Promise<boolean>;
  sources(): Promise<SourceInfo[]>;
  search(sourceId: string, query: string): Promise<MangaSummary[]>;
  thumbnail(m: MangaSummary): string;
}

export interface DownloadAskRequest {
  label?: string;
  plan?: PlanEntry[] | null;
  raw?: boolean;
  force?: boolean;
}
