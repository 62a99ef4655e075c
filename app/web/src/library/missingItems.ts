// What a series lacks against its catalogue plan: the planned volumes that are missing or incomplete (from the
// folder's plan completeness, else from the rows), or, when the rows are chapters, how many chapters are
// missing; and the card the series view shows for them.
import type { VolumeCompleteness } from "../api/organize";
import { plural } from "../controls/format";
import type { VolumePlanEntry } from "./types";
import { isChapterUnit, type VolumeRow } from "./volumeRows";

export interface MissingVolume {
  n: number;
  expected: number;
  present: number;
  /** The plan's chapter numbers of the volume. */
  chapters: number[];
}

export interface MissingItems {
  /** The plan's volumes that list chapters. */
  planVolumes: VolumePlanEntry[];
  volumes: MissingVolume[];
  chaptersToFetch: number;
  incomplete: number;
  /** Chapter-unit mode: chapters the plan or the catalogue's chapter count says are missing. */
  chaptersMissing: number;
  /** The distinct chapter numbers the rows hold. */
  present: number[];
}

export interface MissingCard {
  kind: "volumes" | "chapters";
  count: number;
  note: string;
  title: string;
}

const EPS = 1e-6;
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const has = (list: readonly number[], n: number) => list.some((x) => Math.abs(x - n) < EPS);

/**
 * The plan's volumes that list chapters, or null when the plan is malformed (an entry without a number, with
 * a chapter list that holds anything but numbers, or a volume number met twice): a wrong card is worse than none.
 */
export function planVolumes(plan: unknown): VolumePlanEntry[] | null {
  if (plan === undefined || plan === null) return [];
  if (!Array.isArray(plan)) return null;
  const out: VolumePlanEntry[] = [];
  for (const v of plan) {
    if (!v || typeof v !== "object" || !finite(v.n)) return null;
    const chapters: unknown = v.chapters ?? [];
    if (!Array.isArray(chapters) || !chapters.every(finite)) return null;
    if (out.some((o) => Math.abs(o.n - v.n) < EPS)) return null;
    if (chapters.length > 0) out.push({ n: v.n, chapters: [...chapters] });
  }
  return out;
}

function validCompleteness(list: unknown): VolumeCompleteness[] | null {
  if (!Array.isArray(list)) return null;
  const ok = list.every(
    (c) =>
      c &&
      finite(c.n) &&
      finite(c.expected) &&
      finite(c.present) &&
      (c.missing === undefined || (Array.isArray(c.missing) && c.missing.every(finite))),
  );
  return ok ? (list as VolumeCompleteness[]) : null;
}

/** Null when the plan or the completeness is malformed. */
export function missingItems(
  rows: VolumeRow[],
  plan: unknown,
  completeness: unknown,
  catalogChapters: number,
): MissingItems | null {
  const planned = planVolumes(plan);
  if (!planned) return null;
  const present: number[] = [];
  for (const r of rows) for (const c of r.chapters) if (!has(present, c.num)) present.push(c.num);
  const chaptersOf = (n: number) => planned.find((p) => Math.abs(p.n - n) < EPS)?.chapters ?? [];

  let volumes: MissingVolume[];
  let chaptersToFetch: number;
  if (completeness !== null && completeness !== undefined) {
    const list = validCompleteness(completeness);
    if (!list) return null;
    const short = list.filter((c) => c.present < c.expected);
    volumes = short.map((c) => ({ n: c.n, expected: c.expected, present: c.present, chapters: chaptersOf(c.n) }));
    chaptersToFetch = short.reduce(
      (sum, c) => sum + (Array.isArray(c.missing) ? c.missing.length : Math.max(0, c.expected - c.present)),
      0,
    );
  } else {
    const numbered = rows.map((r) => Number(r.n)).filter(finite);
    volumes = planned
      .filter((p) => !has(numbered, p.n))
      .map((p) => ({ n: p.n, expected: p.chapters.length, present: 0, chapters: p.chapters }));
    chaptersToFetch = volumes.reduce((sum, v) => sum + v.expected, 0);
  }

  const planChapters = planned.flatMap((p) => p.chapters);
  const unplanned = planChapters.filter((c) => !has(present, c)).length;
  const byCount = finite(catalogChapters) ? catalogChapters - present.length : 0;
  return {
    planVolumes: planned,
    volumes,
    chaptersToFetch,
    incomplete: volumes.filter((v) => v.present > 0).length,
    chaptersMissing: Math.max(0, unplanned, byCount),
    present,
  };
}

/** The card the series view shows after its last card, or null; `can` says which downloads the root offers. */
export function missingCard(
  rows: VolumeRow[],
  items: MissingItems | null,
  can: { volumes: boolean; chapters: boolean },
): MissingCard | null {
  if (!items) return null;
  if (isChapterUnit(rows)) {
    if (!can.chapters || items.chaptersMissing <= 0) return null;
    return {
      kind: "chapters",
      count: items.chaptersMissing,
      note: "per the catalog · kept as chapters",
      title: "Download missing chapters",
    };
  }
  if (!can.volumes || items.planVolumes.length === 0 || items.volumes.length === 0) return null;
  return {
    kind: "volumes",
    count: items.volumes.length,
    note:
      items.incomplete > 0
        ? `incl. ${items.incomplete} incomplete · ${items.chaptersToFetch} ${plural(items.chaptersToFetch, "chapter")}`
        : "",
    title: "Download missing volumes",
  };
}
