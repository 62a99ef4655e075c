// A series' plan as the panel uses it: cleaned, with its new chapters, suggested ranges for pending volumes,
// the chapter groups, and the plans and titles of partial downloads.
import type { PlanRow } from "../catalog/types";
import { volLabel } from "./seriesText";

export interface Volume {
  n: number;
  chapters: number[];
  sizeBytes?: number;
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const sortedUnique = (xs: readonly number[]) => [...new Set(xs)].sort((a, b) => a - b);

/** Rows with a number, their chapters finite, sorted and once each; one row per volume number, in order. */
export function cleanPlan(plan: unknown): Volume[] {
  if (!Array.isArray(plan)) return [];
  const by = new Map<number, Volume>();
  for (const r of plan as PlanRow[]) {
    if (!r || typeof r !== "object" || !finite(r.n) || r.n < 0) continue;
    const chapters = Array.isArray(r.chapters) ? r.chapters.filter(finite) : [];
    const had = by.get(r.n);
    if (had) had.chapters.push(...chapters);
    else
      by.set(r.n, { n: r.n, chapters, ...(finite(r.sizeBytes) && r.sizeBytes > 0 ? { sizeBytes: r.sizeBytes } : {}) });
  }
  return [...by.values()].map((v) => ({ ...v, chapters: sortedUnique(v.chapters) })).sort((a, b) => a.n - b.n);
}

export const highestChapter = (plan: readonly Volume[]) =>
  plan.reduce((m, v) => Math.max(m, ...v.chapters), Number.NEGATIVE_INFINITY);

export interface WithNew {
  plan: Volume[];
  /** Chapters out already and in no volume. */
  fresh: number[];
}

/** The chapters above the plan's highest are new; a completed series without pending volumes takes those up
 *  to its highest planned chapter rounded down plus one into its last volume. */
export function withNewChapters(
  plan: readonly Volume[],
  candidates: readonly unknown[],
  status: string,
  pendingCount: number,
): WithNew {
  const top = highestChapter(plan);
  const fresh = sortedUnique(candidates.filter(finite).filter((c) => c > top && c >= 0));
  if (plan.length === 0 || status.toLowerCase() !== "completed" || pendingCount > 0) return { plan: [...plan], fresh };
  const limit = Math.floor(top) + 1;
  const joined = fresh.filter((c) => c <= limit);
  if (joined.length === 0) return { plan: [...plan], fresh };
  const last = plan[plan.length - 1];
  return {
    plan: [...plan.slice(0, -1), { ...last, chapters: sortedUnique([...last.chapters, ...joined]) }],
    fresh: fresh.filter((c) => c > limit),
  };
}

export interface Range {
  n: number;
  first: number;
  last: number;
}

/** Ranges for pending volumes that follow the earlier volumes: the last 6 whole-numbered volumes (not the
 *  first when there are 4 or more) must be consecutive, touching and of about the median size. */
export function suggestedRanges(plan: readonly Volume[], pending: readonly number[], latest?: number): Range[] {
  const whole = plan
    .filter((v) => v.chapters.length > 0 && v.chapters.every(Number.isInteger))
    .map((v) => ({ n: v.n, first: v.chapters[0], last: v.chapters[v.chapters.length - 1] }));
  if (whole.length < 3) return [];
  const tail = (whole.length >= 4 ? whole.slice(1) : whole).slice(-6);
  for (let i = 1; i < tail.length; i++)
    if (tail[i].n !== tail[i - 1].n + 1 || tail[i].first !== tail[i - 1].last + 1) return [];
  const sizes = tail.map((r) => r.last - r.first + 1).sort((a, b) => a - b);
  const f = sizes[Math.floor(sizes.length / 2)];
  const tolerance = Math.max(1, Math.round(0.2 * f));
  if (sizes.some((s) => Math.abs(s - f) > tolerance)) return [];
  const end = tail[tail.length - 1];
  const cap = finite(latest) && latest > end.last ? latest : null;
  const out: Range[] = [];
  for (const h of sortedUnique(pending.filter((p) => finite(p) && p > end.n))) {
    const first = end.last + 1 + (h - end.n - 1) * f;
    let last = first + f - 1;
    if (cap !== null) {
      if (first > cap) continue;
      last = Math.min(last, cap);
    }
    out.push({ n: h, first, last });
  }
  return out;
}

export interface ChapterGroup {
  vol: number;
  label: string;
  chapters: number[];
}

/** Every planned chapter under its volume and the new ones under volume 0, sorted. */
export function chapterGroups(plan: readonly Volume[], fresh: readonly number[]): ChapterGroup[] {
  const groups = plan.filter((v) => v.chapters.length > 0).map((v) => ({ vol: v.n, chapters: [...v.chapters] }));
  if (fresh.length > 0) {
    const zero = groups.find((g) => g.vol === 0);
    if (zero) zero.chapters = sortedUnique([...zero.chapters, ...fresh]);
    else groups.push({ vol: 0, chapters: sortedUnique(fresh) });
  }
  return groups
    .sort((a, b) => (a.vol === 0 ? 1 : 0) - (b.vol === 0 ? 1 : 0) || a.vol - b.vol)
    .map((g) => ({ ...g, label: g.vol === 0 ? "Sin volumen" : `Vol. ${volLabel(g.vol)}` }));
}

export interface PlanEntry {
  n: number;
  chapters: number[];
  count: number;
}

/** The plan cut to the chosen volumes. */
export const planForVolumes = (plan: readonly Volume[], ns: readonly number[]): PlanEntry[] =>
  plan.filter((v) => ns.includes(v.n)).map((v) => ({ n: v.n, chapters: [...v.chapters], count: v.chapters.length }));

/** Chosen chapters as one row per volume with its chapters sorted; chapters of no volume go to volume 0. */
export function planForChapters(plan: readonly Volume[], chapters: readonly number[]): PlanEntry[] {
  const home = new Map<number, number>();
  for (const v of plan) for (const c of v.chapters) if (!home.has(c)) home.set(c, v.n);
  const by = new Map<number, number[]>();
  for (const c of sortedUnique(chapters.filter(finite))) {
    const n = home.get(c) ?? 0;
    by.set(n, [...(by.get(n) ?? []), c]);
  }
  return [...by.entries()].sort((a, b) => a[0] - b[0]).map(([n, cs]) => ({ n, chapters: cs, count: cs.length }));
}

const plural = (n: number, one: string) => `${n} ${one}${n === 1 ? "" : "s"}`;

export type Pick = { volumes: readonly number[] } | { chapters: readonly number[] };

/** The label of a partial download: "Vol. 02", "3 volumes", "Ch. 5", "4 chapters"; `counted` always
 *  counts (the whole-series dialog's chosen volumes). */
export function pickLabel(pick: Pick, counted = false): string {
  if ("volumes" in pick)
    return pick.volumes.length === 1 && !counted
      ? `Vol. ${volLabel(pick.volumes[0])}`
      : plural(pick.volumes.length, "volume");
  return pick.chapters.length === 1 && !counted ? `Ch. ${pick.chapters[0]}` : plural(pick.chapters.length, "chapter");
}

export const seriesTitle = (title: string, pick?: Pick, counted = false) =>
  pick ? `${title} · ${pickLabel(pick, counted)}` : title;

export interface OwnedQuestion {
  title: string;
  body: string;
  /** The box for downloading the owned ones again; absent when all are owned. */
  box?: string;
}

/** The "Already downloaded" question for a pick of which `owned` are in the library. */
export function ownedQuestion(pick: Pick, owned: readonly number[]): OwnedQuestion | null {
  const items = "volumes" in pick ? pick.volumes : pick.chapters;
  const unit = "volumes" in pick ? "volume" : "chapter";
  const have = items.filter((x) => owned.includes(x));
  if (have.length === 0) return null;
  if (have.length === items.length) {
    const one = items.length === 1;
    return {
      title: one ? `You already have ${pickLabel(pick)}` : `You already have all ${plural(items.length, unit)}`,
      body: `${one ? "It's" : "They're"} already in your library. Download ${one ? "it" : "them"} again as a separate copy?`,
    };
  }
  const missing = items.length - have.length;
  return {
    title: `You already have ${have.length} of these ${plural(items.length, unit)}`,
    body: `Only the ${plural(missing, unit)} you're missing will be downloaded, unless you tick the box below.`,
    box: `Also download the ${plural(have.length, unit)} I already have, as copies`,
  };
}

const COPY_NAMES_SHOWN = 4;

/** The names copies would get, under their heading: at most 4, then how many more. */
export function copyNamesText(names: readonly string[]): string {
  if (names.length === 0) return "";
  const shown = names.slice(0, COPY_NAMES_SHOWN);
  const more = names.length - shown.length;
  return ["Saved as a copy — the one you have is kept:", ...shown, ...(more > 0 ? [`…and ${more} more`] : [])].join(
    "\n",
  );
}
