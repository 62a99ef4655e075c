// What Discover draws, derived from the catalogue and the view state. The sort runs only when the sort or
// the catalogue changes and the filters keep its order, so a keystroke in the search costs one pass of
// substring tests.
import { useDeferredValue, useMemo } from "react";
import type { CatalogueSeries, UpdatesFeed } from "../catalog/types";
import { isRecent } from "../catalog/updates";
import { titleKeyOf } from "../library/titleKey";
import { addedRecently } from "./dates";
import type { DiscoverState } from "./discoverState";
import { recentlyAdded, recentlyUpdated, spotlight } from "./frontPage";
import { itemsOf, type Item } from "./items";
import { filterItems, passesRules, showsFrontPage, sortItems, updatesOf, type Context } from "./listModel";
import { labelList } from "./tagRules";

interface Inputs {
  catalogue: readonly CatalogueSeries[];
  feed: UpdatesFeed;
  libraryTitles: readonly string[];
  following: readonly string[];
  trackerOn: boolean;
  now: number;
}

export function useDiscoverList(
  st: DiscoverState,
  { catalogue, feed, libraryTitles, following, trackerOn, now }: Inputs,
) {
  const items = useMemo(() => itemsOf(catalogue), [catalogue]);
  const owned = useMemo(() => new Set(libraryTitles.map(titleKeyOf)), [libraryTitles]);
  const followingSet = useMemo(() => new Set(following), [following]);
  const favorites = useMemo(() => new Set(st.favorites), [st.favorites]);
  const updates = useMemo(() => updatesOf(feed, now), [feed, now]);
  const labels = useMemo(() => labelList(items), [items]);

  // The filters are read through deferred copies: typing is drawn first, the list after.
  const query = useDeferredValue(st.query);
  const rules = useDeferredValue(st.rules);
  const adult = useDeferredValue(st.adult);
  const filters = useDeferredValue(
    useMemo(
      () => ({
        genre: st.genre,
        status: st.status,
        ownership: st.ownership,
        followingOnly: st.followingOnly,
        favoritesOnly: st.favoritesOnly,
        verifiedOnly: st.verifiedOnly,
        addedRange: st.addedRange,
      }),
      [st.genre, st.status, st.ownership, st.followingOnly, st.favoritesOnly, st.verifiedOnly, st.addedRange],
    ),
  );

  const sorted = useMemo(() => sortItems(items, st.sort, st.reversed, updates), [items, st.sort, st.reversed, updates]);
  const ctx: Context = useMemo(
    () => ({ rules, adult, owned, following: followingSet, favorites, now }),
    [rules, adult, owned, followingSet, favorites, now],
  );
  const shown = useMemo(() => filterItems(sorted, { ...filters, query }, ctx), [sorted, filters, query, ctx]);

  const passing = useMemo(() => items.filter(passesRules({ rules, adult })), [items, rules, adult]);
  const front = showsFrontPage({ ...filters, query }, rules, st.sort, st.reversed);
  const frontPage = useMemo(
    () =>
      front
        ? {
            spotlight: spotlight(passing, () => true),
            added: recentlyAdded(passing, now),
            updated: recentlyUpdated(passing, updates),
          }
        : null,
    [front, passing, now, updates],
  );

  const windowDays = feed.windowDays;
  const marks = useMemo(
    () => (it: Item, recent: boolean) => {
      const u = it.id ? feed.updates[it.id] : undefined;
      return {
        owned: owned.has(it.titleKey),
        isNew: addedRecently(it, now),
        newChapters:
          trackerOn && it.status.toLowerCase() === "ongoing" && isRecent(u?.chaptersUpdatedAt, windowDays, now),
        newVolume: trackerOn && isRecent(u?.volumePlanUpdatedAt, windowDays, now),
        recent,
      };
    },
    [feed, owned, now, trackerOn, windowDays],
  );

  return {
    items,
    labels,
    shown,
    hiddenCount: items.length - passing.length,
    frontPage,
    updates,
    marks,
    /** True while the deferred list still shows an older search. */
    stale: query !== st.query,
  };
}

export type DiscoverList = ReturnType<typeof useDiscoverList>;
