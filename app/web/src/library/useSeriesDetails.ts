// What the series view reads about its series beyond the list: the page counts of its chapters, its size on
// disk, the first page of each row, and the pages remembered per chapter (fresh after every reading session).
import { useEffect, useMemo, useState } from "react";
import { libraryBytes } from "../api/library";
import { chapterThumbUrls, readerChapters } from "../api/pages";
import { isDesktop } from "../transport/desktop";
import { useWindowEvent } from "../transport/windowEvents";
import { chapterPages, followChapters } from "./progress";
import type { LibrarySeries } from "./types";
import type { PageCounts, VolumeRow } from "./volumeRows";

export function useSeriesDetails(cur: LibrarySeries, rows: VolumeRow[], unit: boolean) {
  const path = cur.path ?? "";
  const [tab, setTab] = useState<"volumes" | "chapters">(unit ? "chapters" : "volumes");
  const [pageCounts, setPageCounts] = useState<PageCounts | null>(null);
  const [bytes, setBytes] = useState(0);
  const [previews, setPreviews] = useState<Record<string, string>>({});
  const [progressTick, setProgressTick] = useState(0);

  useWindowEvent("pagelin:progress-changed", () => setProgressTick((t) => t + 1));
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const remembered = useMemo(() => chapterPages(cur), [cur, progressTick]);
  // The rows may turn from chapters into volumes once the volume list is in: back to the default tab.
  useEffect(() => setTab(unit ? "chapters" : "volumes"), [unit]);

  useEffect(() => {
    if (!isDesktop || !path) return;
    let alive = true;
    setPageCounts(null);
    readerChapters(path)
      .then((list) => {
        if (!alive || !Array.isArray(list)) return;
        followChapters(
          cur,
          list.map((c) => c.label),
        );
        const counts: PageCounts = {};
        for (const c of list) if (typeof c.page_count === "number") counts[c.index] = c.page_count;
        setPageCounts(counts);
      })
      .catch(() => {});
    return () => {
      alive = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- asked again when the path or chapter count changes
  }, [path, cur.chapters]);

  useEffect(() => {
    let alive = true;
    libraryBytes(path)
      .then((b) => alive && setBytes(typeof b === "number" ? b : 0))
      .catch(() => {});
    return () => {
      alive = false;
    };
  }, [path]);

  const starts = rows.map((r) => r.startIndex).join(",");
  useEffect(() => {
    if (!path || rows.length === 0) return;
    let alive = true;
    chapterThumbUrls(
      path,
      rows.map((r) => r.startIndex),
    ).then((urls) => {
      if (!alive) return;
      const map: Record<string, string> = {};
      rows.forEach((r, i) => urls[i] && (map[r.n] = urls[i]));
      setPreviews(map);
    });
    return () => {
      alive = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path, starts]);

  return { tab, setTab, pageCounts, bytes, previews, remembered };
}
