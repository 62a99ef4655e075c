// The Sources tab's rows: one installed source per name in the download order, each asked at once for the
// series (the pin answers for its own source) and then for its chapter list, compared with the plan.
import { useEffect, useRef, useState } from "react";
import type { SourceChapter, SourceInfo } from "../api/suwayomi";
import type { CatalogueSeries } from "../catalog/types";
import {
  orderSources,
  preferredSources,
  seriesPin,
  SOURCE_PIN_EVENT,
  sourceLinks,
  type Pin,
} from "../downloads/matching";
import type { SourceMatch } from "../downloads/sourceMatch";
import type { Volume } from "./planModel";
import { compare, listingOf, type Comparison, type SourceListing, type SourceState } from "./sourceCompare";

export interface SourceRow {
  source: SourceInfo;
  state: SourceState;
  match: SourceMatch | null;
  listing: SourceListing | null;
  comparison: Comparison | null;
}

export interface RowTools {
  sources(): Promise<SourceInfo[]>;
  find(sourceId: string, series: CatalogueSeries): Promise<SourceMatch | null>;
  chapters(mangaId: number | string): Promise<SourceChapter[]>;
}

/** The sources shown: one per name, in the order downloads try them. */
export const shownSources = (installed: SourceInfo[]) => sourceLinks(orderSources(installed, preferredSources()));

/** One source's row once its answers are in: a failed search is "Unreachable", no match "Not found". */
export async function checkSource(
  t: RowTools,
  source: SourceInfo,
  series: CatalogueSeries,
  plan: readonly Volume[],
): Promise<SourceRow> {
  const row = { source, match: null, listing: null, comparison: null };
  let match: SourceMatch | null;
  try {
    match = await t.find(source.id, series);
  } catch {
    return { ...row, state: "unreachable" };
  }
  if (!match) return { ...row, state: "notFound" };
  try {
    const chapters = await t.chapters(match.mangaId);
    const listing = listingOf(chapters.map((c) => ({ name: c.name, chapter_number: c.number })));
    return { ...row, state: "found", match, listing, comparison: compare(plan, listing) };
  } catch {
    return { ...row, state: "unreachable", match };
  }
}

/** The series' pin, kept current as any view pins or unpins. */
export function useSeriesPin(id: string): Pin | null {
  const [pin, setPin] = useState(() => seriesPin(id));
  useEffect(() => {
    setPin(seriesPin(id));
    const on = () => setPin(seriesPin(id));
    window.addEventListener(SOURCE_PIN_EVENT, on);
    return () => window.removeEventListener(SOURCE_PIN_EVENT, on);
  }, [id]);
  return pin;
}

/** The rows, null until the sources are known; answers that come after the panel closed are dropped. */
export function useSourceRows(
  t: RowTools | null,
  series: CatalogueSeries,
  plan: readonly Volume[],
  round: number,
): SourceRow[] | null {
  const [rows, setRows] = useState<SourceRow[] | null>(null);
  // The plan is rebuilt as the panel's covers and status arrive; only a different plan asks again.
  const planKey = JSON.stringify(plan);
  const latest = useRef(plan);
  latest.current = plan;
  useEffect(() => {
    const plan = latest.current;
    if (!t) return;
    let live = true;
    setRows(null);
    void t
      .sources()
      .catch(() => [] as SourceInfo[])
      .then((installed) => {
        if (!live) return;
        const shown = shownSources(installed);
        setRows(shown.map((source) => ({ source, state: "checking", match: null, listing: null, comparison: null })));
        shown.forEach(
          (source, i) =>
            void checkSource(t, source, series, plan).then((row) => {
              if (live) setRows((all) => all && all.map((r, j) => (j === i ? row : r)));
            }),
        );
      });
    return () => {
      live = false;
    };
  }, [t, series, planKey, round]);
  return rows;
}
