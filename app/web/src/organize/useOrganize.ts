// The window's one Organize state and the hooks views read it with.
import { useSyncExternalStore } from "react";
import * as commands from "../api/organize";
import * as jobs from "./organizeJobs";
import { chooseFolder } from "../api/library";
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
    now: Date.now,
    random: Math.random,
  });
  return instance;
}

export function configureOrganize(deps: Partial<typeof live>): void {
  Object.assign(live, deps);
}

export function useOrganize(): OrganizeSnapshot {
  const st = organizeState();
  return useSyncExternalStore(st.subscribe, st.get);
}
