// What "Popular on Pagelin" lists: each period's rows matched to the catalogue and merged per series, then
// ordered by readers × 3 + searches; the 7-day list unless it is short and the 30-day one is longer.
import { titleKeyOf } from "../library/titleKey";
import { indexOf, matchForName } from "../catalog/matching";
import { idOf, type CatalogueSeries } from "../catalog/types";
import type { PopularRow } from "../profiles/types";

export interface PopularSeries {
  /** The catalogue id, else the row's own; null when neither has one. */
  id: string | null;
  title: string;
  readers: number;
  searches: number;
  series: CatalogueSeries | null;
}

/** Below this many series the 7-day list gives way to a longer 30-day one. */
export const SHORT_LIST = 6;

export const popularScore = (p: { readers: number; searches: number }) => p.readers * 3 + p.searches;

function catalogueFor(row: PopularRow, catalogue: readonly CatalogueSeries[], byId: Map<string, CatalogueSeries>) {
  if (row.id && byId.has(row.id)) return byId.get(row.id)!;
  const key = titleKeyOf(row.title);
  return (key && indexOf(catalogue).get(key)) || (row.title ? matchForName(row.title, catalogue, true) : null);
}

const idTables = new WeakMap<readonly CatalogueSeries[], Map<string, CatalogueSeries>>();
function idTable(catalogue: readonly CatalogueSeries[]) {
  let t = idTables.get(catalogue);
  if (!t) {
    t = new Map();
    for (const s of catalogue) if (idOf(s) && !t.has(idOf(s))) t.set(idOf(s), s);
    idTables.set(catalogue, t);
  }
  return t;
}

/** One period's rows as series: matched rows merge by catalogue series, unmatched ones by title key and are
 *  dropped when there is a catalogue to match against. */
export function mergePopular(rows: readonly PopularRow[], catalogue: readonly CatalogueSeries[]): PopularSeries[] {
  const byId = idTable(catalogue);
  const merged = new Map<string, PopularSeries>();
  for (const row of rows) {
    const s = catalogueFor(row, catalogue, byId);
    if (!s && catalogue.length > 0) continue;
    const key = s ? `c:${idOf(s) || titleKeyOf(s.title)}` : `t:${titleKeyOf(row.title) || row.id}`;
    const have = merged.get(key);
    if (have) {
      have.readers += row.readers;
      have.searches += row.searches;
      continue;
    }
    merged.set(key, {
      id: (s && idOf(s)) || row.id,
      title: (s?.title ?? "") || row.title,
      readers: row.readers,
      searches: row.searches,
      series: s,
    });
  }
  return [...merged.values()].sort((a, b) => popularScore(b) - popularScore(a));
}

/** The period shown: the 7-day one unless it has fewer than 6 series and the 30-day one has more. */
export function choosePeriod<T>(week: readonly T[], month: readonly T[]): "week" | "month" {
  return week.length < SHORT_LIST && month.length > week.length ? "month" : "week";
}
