// The size of the whole translation history, as the Settings row shows it; failures keep what it showed.
import { useCallback, useEffect, useRef, useState } from "react";
import { clearAllTranslationHistory, translationHistoryTotal, type HistoryStats } from "../api/translate";
import { plural } from "../controls/format";
import { storeSize } from "./sizes";

const count = (n: unknown) => (typeof n === "number" && Number.isFinite(n) && n > 0 ? n : 0);

/** "3 pages · 1 series · 1 KB", or "…" before the first answer. */
export function savedTotalText(t: HistoryStats | null): string {
  if (!t) return "…";
  return `${t.pages} ${plural(t.pages, "page")} · ${t.chapters} series · ${storeSize(t.bytes)}`;
}

export function useSavedTotal() {
  const [total, setTotal] = useState<HistoryStats | null>(null);
  const mounted = useRef(true);

  const refresh = useCallback(() => {
    translationHistoryTotal().then(
      (t) => {
        if (mounted.current) setTotal({ pages: count(t?.pages), chapters: count(t?.chapters), bytes: count(t?.bytes) });
      },
      () => {},
    );
  }, []);

  useEffect(() => {
    mounted.current = true;
    refresh();
    return () => {
      mounted.current = false;
    };
  }, [refresh]);

  /** Deletes every saved page; zeros are shown whether or not it worked. */
  const clearAll = useCallback(async () => {
    await clearAllTranslationHistory().catch(() => {});
    if (mounted.current) setTotal({ pages: 0, chapters: 0, bytes: 0 });
  }, []);

  return { total, refresh, clearAll };
}
