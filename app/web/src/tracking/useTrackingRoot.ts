// What the root does for the list trackers: the background sync for the whole run, the library and catalogue
// the store matches against, the open series' chapter units, and OAuth returns arriving as deep links.
import { useEffect } from "react";
import type { CatalogueSeries } from "../catalog/types";
import { seriesKey } from "../library/series";
import { useBackendEvent } from "../transport/events";
import {
  loadTrackers,
  offerDeepLink,
  setTrackedSeries,
  setTrackingCatalogue,
  startTrackerSync,
  trackersNeededAtStart,
} from "./store";
import type { TrackedSeries } from "./types";
import { recordRowUnits, type UnitRow } from "./units";

interface Inputs {
  library: readonly TrackedSeries[];
  catalogue: readonly CatalogueSeries[];
  openSeries: TrackedSeries | null;
  volumes: readonly UnitRow[] | undefined;
}

export function useTrackingRoot({ library, catalogue, openSeries, volumes }: Inputs): void {
  useEffect(() => {
    // A signed-in site's due sync still runs at start; the sites' code loads first.
    if (trackersNeededAtStart()) void loadTrackers();
    return startTrackerSync();
  }, []);
  useEffect(() => setTrackedSeries(library), [library]);
  useEffect(() => setTrackingCatalogue(catalogue), [catalogue]);
  useEffect(() => {
    if (openSeries && volumes?.length) recordRowUnits(seriesKey(openSeries), volumes);
  }, [openSeries, volumes]);
  useBackendEvent<unknown>("deep-link", (urls) => {
    for (const url of Array.isArray(urls) ? urls : []) void offerDeepLink(url);
  });
}
