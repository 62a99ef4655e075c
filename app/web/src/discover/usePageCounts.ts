// The page counts the Chapters tab shows: asked once per opened series, when the tab is shown while the
// release tracker is on, from the source a download would use.
import { useEffect, useRef, useState } from "react";
import type { CatalogueSeries } from "../catalog/types";
import type { DiscoverDownloads } from "./downloadRequest";

export function usePageCounts(
  port: DiscoverDownloads | null | undefined,
  series: CatalogueSeries,
  wanted: boolean,
): ReadonlyMap<number, number> | null {
  const [counts, setCounts] = useState<ReadonlyMap<number, number> | null>(null);
  const asked = useRef(false);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  useEffect(() => {
    if (!wanted || asked.current || !port?.pageCounts) return;
    asked.current = true;
    void port
      .pageCounts(series)
      .then((c) => live.current && setCounts(c))
      .catch(() => {});
  }, [wanted, port, series]);
  return counts;
}
