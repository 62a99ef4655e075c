// Opening a series' page on one of the installed sources, found by the download matcher when asked; a source that
// doesn't have it is marked for a moment.
import { useEffect, useState } from "react";
import { openUrl } from "../api/shell";
import type { SourceInfo } from "../api/suwayomi";
import type { DownloadSeries } from "../downloads/model";
import type { SourceMatcher } from "../downloads/sourceMatch";
import { serverUrl } from "../sources/suwayomi";
import { mangaAddress } from "./sourceCompare";

const NOT_FOUND_MS = 2600;

export function useSourceOpener(matcher: SourceMatcher | undefined, series: DownloadSeries) {
  const [looking, setLooking] = useState<string | null>(null);
  const [missing, setMissing] = useState<SourceInfo | null>(null);
  useEffect(() => {
    if (!missing) return;
    const t = setTimeout(() => setMissing(null), NOT_FOUND_MS);
    return () => clearTimeout(t);
  }, [missing]);
  /** Whether the page was opened; one source is asked at a time. */
  const open = async (s: SourceInfo): Promise<boolean> => {
    if (!matcher || looking) return false;
    setLooking(s.id);
    try {
      const m = await matcher.find(s.id, series).catch(() => null);
      if (!m) {
        setMissing((was) => (was?.id === s.id ? was : s));
        return false;
      }
      void openUrl(mangaAddress(m.url, s.base_url, serverUrl("/"), m.mangaId));
      return true;
    } finally {
      setLooking(null);
    }
  };
  return { looking, missing, open };
}
