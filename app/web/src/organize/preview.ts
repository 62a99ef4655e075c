// What the Organize page previews for its source: the formats a series is already organised as, the
// volumes a run would write, the chapter chips and, for several series, one card each.
import type { OrganizedVolume, VolumeCompleteness } from "../api/organize";
import type { LibrarySeries } from "../library/types";
import { previewRange } from "./names";
import type { OrganizeRun, SeriesSummary } from "./organizeState";

type PlanLike = readonly { n: number; chapters: number[] }[];

/** The series' organised formats: the library's, plus those of recorded runs, upper case, sorted. */
export function organizedFormats(series: LibrarySeries, history: readonly OrganizeRun[]): string[] {
  const all = [
    ...(series.organizedFormats ?? []),
    ...history.filter((r) => r.path === series.path).map((r) => (r.format || "cbz").toUpperCase()),
  ];
  return [...new Set(all)].sort();
}

export interface VolumeCard {
  n: number;
  range: string;
  count: number;
  expected?: number;
  incomplete: boolean;
  missing: number[];
}

/** The "To" column for one source. */
export function previewVolumes(
  completeness: readonly VolumeCompleteness[] | null,
  plan: PlanLike | undefined,
  chapters: number,
): VolumeCard[] {
  if (completeness?.length) {
    return completeness
      .filter((c) => c.present > 0)
      .map((c) => {
        const pv = plan?.find((p) => p.n === c.n);
        const incomplete = c.missing.length > 0;
        return {
          n: c.n,
          range: pv?.chapters.length ? previewRange(pv.chapters) : `${c.present} ch`,
          count: incomplete ? c.present : c.expected || pv?.chapters.length || c.present,
          expected: incomplete ? c.expected : undefined,
          incomplete,
          missing: c.missing,
        };
      });
  }
  if (plan?.length)
    return plan
      .filter((p) => p.chapters.length > 0)
      .map((p) => ({
        n: p.n,
        range: previewRange(p.chapters),
        count: p.chapters.length,
        incomplete: false,
        missing: [],
      }));
  const out: VolumeCard[] = [];
  for (let k = 1; 8 * (k - 1) < chapters; k++) {
    const first = 8 * k - 7;
    const last = Math.min(8 * k, chapters);
    out.push({
      n: k,
      range: first === last ? `Ch. ${first}` : `Ch. ${first}-${last}`,
      count: last - first + 1,
      incomplete: false,
      missing: [],
    });
  }
  return out;
}

export interface ChapterChip {
  x: number;
  /** The planned volume the chapter belongs to, 0 when there is no plan. */
  vol: number;
  missing: boolean;
}

/** The "From" column's chips: the plan's chapters marked missing or present, else 1…chapters. */
export function chapterChips(
  completeness: readonly VolumeCompleteness[] | null,
  plan: PlanLike | undefined,
  chapters: number,
): ChapterChip[] {
  return completeness?.length && plan
    ? completeness
        .filter((c) => c.present > 0)
        .flatMap((c) => {
          const pv = plan.find((p) => p.n === c.n);
          const list = pv?.chapters.length ? pv.chapters : c.missing;
          return list.map((x) => ({ x, vol: c.n, missing: c.missing.includes(x) }));
        })
    : Array.from({ length: chapters }, (_, i) => ({ x: i + 1, vol: 0, missing: false }));
}

export interface SeriesCard {
  s: LibrarySeries & { path: string };
  vols: number;
  incomplete: number;
  missing: number;
}

/** One card per ticked series: by its plan's completeness once known, else eight chapters a volume. */
export function seriesCard(
  s: LibrarySeries & { path: string },
  completeness: readonly VolumeCompleteness[] | undefined,
): SeriesCard {
  return completeness
    ? {
        s,
        vols: completeness.filter((v) => v.present > 0).length,
        incomplete: completeness.filter((v) => v.present > 0 && v.missing.length > 0).length,
        missing: completeness.reduce((m, v) => m + v.missing.length, 0),
      }
    : { s, vols: Math.ceil((s.chapters || 0) / 8), incomplete: 0, missing: 0 };
}

export const isSummary = (r: OrganizedVolume | SeriesSummary): r is SeriesSummary => "series" in r;
