// The window's one Organize state and the hooks views read it with.
import { useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import * as commands from "../api/organize";
import * as jobs from "./organizeJobs";
import { chooseFolder, folderExists, libraryHolds } from "../api/library";
import { readText } from "../store/storage";
import { ROOT_KEY } from "../store/keys";
import { EMPTY_CATALOGUE, type CatalogueService } from "./catalogue";
import { createOrganizeState, type OrganizeSnapshot, type OrganizeState, type SeriesRef } from "./organizeState";

// What the root supplies while it lives: the open series and, once online sources exist, the catalogue.
const live: { openSeries: () => SeriesRef | null; catalogue: CatalogueService } = {
  openSeries: () => null,
  catalogue: EMPTY_CATALOGUE,
};

let instance: OrganizeState | null = null;

export function organizeState(): OrganizeState {
  instance ??= createOrganizeState({
    api: { ...commands, ...jobs },
    catalogue: {
      match: (t) => live.catalogue.match(t),
      loadPlan: (e) => live.catalogue.loadPlan(e),
      requestPlans: (ids) => live.catalogue.requestPlans(ids),
      downloadMissing: (r, q) => live.catalogue.downloadMissing(r, q),
      showDownloads: () => live.catalogue.showDownloads(),
    },
    pickFolder: chooseFolder,
    openSeries: () => live.openSeries(),
    libraryRoot: () => readText(ROOT_KEY) ?? "",
    folderExists,
    holds: libraryHolds,
    now: Date.now,
    random: Math.random,
  });
  return instance;
}

export function configureOrganize(deps: Partial<typeof live>): void {
  Object.assign(live, deps);
}

/** Makes a series the Organize view's source: through its catalogue entry when the catalogue knows the
 *  title, else as a plain folder of chapters. */
export function organizeSeriesFolder(title: string, folder: string): void {
  const st = organizeState();
  const entry = live.catalogue.match(title);
  if (entry) void st.organizeCatalogSeries(entry, folder);
  else void st.selectOrgFolder(folder, false, false);
}

export function useOrganize(): OrganizeSnapshot {
  const st = organizeState();
  return useSyncExternalStore(st.subscribe, st.get);
}

/** What the root does for Organize: tells the state the open series (for its volume plan), and answers the
 *  output defaults the flows use. */
export function useOrganizeRoot(openSeries: SeriesRef | null) {
  const ref = useRef(openSeries);
  ref.current = openSeries;
  useEffect(() => configureOrganize({ openSeries: () => ref.current }), []);
  const { orgFormat, orgNameTemplate } = organizeState().get();
  return useMemo(() => ({ orgFormat, orgNameTemplate }), [orgFormat, orgNameTemplate]);
}
