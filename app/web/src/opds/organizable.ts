// Which library series still hold loose chapters, for the phone's "organise" offer: worked out 2 s after the
// library stops changing, and pushed to the catalogue server.
import { useEffect, useMemo, useRef } from "react";
import { looseChapterSeries } from "../api/library";
import { opdsSetLibraryMeta } from "../api/remote";
import { getRoots } from "../library/roots";
import type { LibrarySeries } from "../library/types";
import { isDesktop } from "../transport/desktop";

export const ORGANIZABLE_QUIET_MS = 2000;

type SeriesLine = Pick<LibrarySeries, "id" | "path" | "mtime" | "entries" | "chapters">;

export const librarySignature = (series: SeriesLine[]): string =>
  series.map((s) => `${s.path ?? ""}|${s.mtime ?? ""}|${s.entries ?? ""}|${s.chapters ?? ""}`).join("\n");

/** The ids, in library order, of the series whose folder holds loose chapters; none when that can't be told. */
export async function organizableIds(series: SeriesLine[], roots: string[]): Promise<string[]> {
  if (roots.length === 0) return [];
  let folders: string[];
  try {
    folders = await looseChapterSeries(roots);
  } catch {
    return [];
  }
  const loose = new Set(folders);
  return series.filter((s) => !!s.path && loose.has(s.path)).map((s) => s.id);
}

export function useOrganizablePush(series: SeriesLine[]): void {
  const signature = useMemo(() => librarySignature(series), [series]);
  const latest = useRef(series);
  latest.current = series;
  useEffect(() => {
    if (!isDesktop) return;
    let current = true;
    const wait = setTimeout(async () => {
      const ids = await organizableIds(latest.current, getRoots());
      // A newer change started its own wait; this answer is stale.
      if (current) opdsSetLibraryMeta(ids);
    }, ORGANIZABLE_QUIET_MS);
    return () => {
      current = false;
      clearTimeout(wait);
    };
  }, [signature]);
}
