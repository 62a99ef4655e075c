// The banner above the views: the pending update, the news banners and, where the library or Discover shows,
// promotions; a dismissal reads the entries again.
import { useCallback, useMemo, useState } from "react";
import { bannerEntries, visibleEntries, type BannerEntry } from "./bannerEntries";
import type { UpdatesApi } from "./updatesApi";

export function useBanner(
  updates: UpdatesApi,
  halves: { a: string; b: string | null },
  tell: (m: string) => void,
  news: readonly BannerEntry[] = [],
) {
  const [tick, setTick] = useState(0);
  const promotions = [halves.a, halves.b].some((v) => v === "library" || v === "discover");
  const { pending, offer } = updates;
  const entries = useMemo(
    () =>
      visibleEntries(
        bannerEntries(pending, () => void offer(pending!).then(tell), news),
        promotions,
      ),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [pending, offer, promotions, news, tick],
  );
  const dismiss = useCallback(() => setTick((t) => t + 1), []);
  return { entries, dismiss };
}
