// The root's catalogue: shown from the cache at start, refreshed from the service with the overlay, rebuilt
// when plans, the user's corrections or synced settings change; the service Organize and the flows use.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { titleKeyOf } from "../library/titleKey";
import { configureOrganize, organizeState } from "../organize/useOrganize";
import type { CatalogueEntry, CatalogueService } from "../organize/catalogue";
import { useWindowEvent } from "../transport/windowEvents";
import { cachedIndex, fetchIndex, moveOldCatalogue, shownCatalogue } from "./catalogue";
import { applyCorrection, readCorrections } from "./corrections";
import { indexOf } from "./matching";
import { applyFields, loadContribOverlay } from "./overlay";
import {
  planLimitMessage,
  planLimitReached,
  planSettled,
  planState,
  plansReady,
  requestPlans,
  setPlanFeed,
  cachedPlan,
} from "./plans";
import { CONTRIB_OVERLAY_KEY } from "../store/keys";
import { readJson } from "../store/storage";
import { EMPTY_FEED, loadUpdates } from "./updates";
import { idOf, type CatalogueOverlay, type CatalogueSeries, type UpdatesFeed } from "./types";

export interface CatalogueApi {
  list: CatalogueSeries[];
  feed: UpdatesFeed;
  refreshing: boolean;
  refresh: () => Promise<void>;
  requestPlans: (ids: readonly unknown[]) => void;
  planState: typeof planState;
  planLimitMessage: () => string;
  /** The series with its plan (fetched first when needed), the overlay's edits and the user's corrections. */
  withPlan: (series: CatalogueSeries) => Promise<CatalogueSeries>;
}

const storedOverlay = (): CatalogueOverlay | null => {
  const v = readJson(CONTRIB_OVERLAY_KEY);
  return v && typeof v === "object" && Array.isArray((v as CatalogueOverlay).added) ? (v as CatalogueOverlay) : null;
};

/** Organize's view of an entry. */
const entryOf = (s: CatalogueSeries): CatalogueEntry => ({
  id: idOf(s) || undefined,
  title: s.title ?? "",
  titleRomaji: s.titleRomaji,
  altTitles: s.altTitles,
  volumePlan: Array.isArray(s.volumePlan) && s.volumePlan.length > 0 ? s.volumePlan : undefined,
});

export interface CatalogueDownloads {
  downloadMissing: CatalogueService["downloadMissing"];
  showDownloads: () => void;
}

export function useCatalogueRoot(downloads?: CatalogueDownloads): CatalogueApi {
  const [index, setIndex] = useState<CatalogueSeries[]>(() => {
    moveOldCatalogue();
    return cachedIndex();
  });
  const [overlay, setOverlay] = useState<CatalogueOverlay | null>(storedOverlay);
  const [feed, setFeed] = useState<UpdatesFeed>(EMPTY_FEED);
  const [refreshing, setRefreshing] = useState(false);
  const [tick, setTick] = useState(0);
  const bump = useCallback(() => setTick((t) => t + 1), []);
  useWindowEvent("pagelin:catalog-plans", bump);
  useWindowEvent("pagelin:planoverride", bump);
  useWindowEvent("pagelin:settings-synced", bump);

  // eslint-disable-next-line react-hooks/exhaustive-deps
  const list = useMemo(() => shownCatalogue(index, overlay), [index, overlay, tick]);
  const listRef = useRef(list);
  listRef.current = list;

  const refresh = useCallback(async () => {
    setRefreshing(true);
    try {
      const [fetched, got] = await Promise.all([fetchIndex(), loadContribOverlay()]);
      if (fetched) setIndex(fetched);
      setOverlay(got);
    } finally {
      setRefreshing(false);
    }
  }, []);

  useEffect(() => {
    void plansReady().then(bump);
    void refresh();
    void loadUpdates().then(async (f) => {
      setFeed(f);
      setPlanFeed(f.updates);
      // Cached plans the feed says changed are asked for again.
      await plansReady();
      const stale = cachedIndex()
        .map(idOf)
        .filter((id) => cachedPlan(id));
      void requestPlans(stale);
    });
  }, [refresh, bump]);

  const withPlan = useCallback(
    async (series: CatalogueSeries) => {
      const id = idOf(series);
      if (!id) return series;
      await requestPlans([id]);
      await planSettled(id);
      const plan = cachedPlan(id);
      if (!plan) return series;
      const edits = overlay?.edits?.[id];
      return applyCorrection(applyFields({ ...series, volumePlan: plan }, edits), readCorrections()[id]);
    },
    [overlay],
  );

  useEffect(() => {
    configureOrganize({
      catalogue: {
        match: (title) => {
          const e = indexOf(listRef.current).get(titleKeyOf(title));
          return e ? entryOf(e) : null;
        },
        loadPlan: async (entry) => {
          const found = listRef.current.find((s) => idOf(s) === entry.id) ?? { id: entry.id, title: entry.title };
          const loaded = entryOf(await withPlan(found));
          return planLimitReached() && !loaded.volumePlan
            ? { entry: loaded, limitMessage: planLimitMessage() }
            : { entry: loaded };
        },
        requestPlans: (ids) => void requestPlans(ids),
        downloadMissing: downloads?.downloadMissing ?? (async () => false),
        showDownloads: downloads?.showDownloads ?? (() => {}),
      },
    });
  }, [withPlan, downloads]);
  // Plans that arrived change what Organize shows for its series.
  useEffect(() => organizeState().catalogueChanged(), [list]);

  return useMemo(
    () => ({
      list,
      feed,
      refreshing,
      refresh,
      requestPlans: (ids: readonly unknown[]) => void requestPlans(ids),
      planState,
      planLimitMessage,
      withPlan,
    }),
    [list, feed, refreshing, refresh, withPlan],
  );
}
