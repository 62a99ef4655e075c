// The views' code, loaded on first use.
import { lazy, type ComponentType, type LazyExoticComponent } from "react";
import { PAGE_VIEWS as PAGE_VIEW_INFO, VIEWS as VIEW_INFO, type ViewInfo } from "../frameState/viewCatalogue";
import type { Half } from "../frameState/viewState";
import { loadFlowEngine } from "../flows/useFlowEngine";

/** What the root hands every view: the half it is drawn in. */
export interface ViewProps {
  half: Half;
}

export interface ViewDef extends ViewInfo {
  component: LazyExoticComponent<ComponentType<ViewProps>>;
}

const LOADERS: Record<string, () => Promise<{ default: ComponentType<ViewProps> }>> = {
  collections: () => import("../views/collections/CollectionsView"),
  discover: () => import("../views/discover/DiscoverView"),
  downloads: () => import("../views/downloads/DownloadsView"),
  duplicates: () => import("../views/duplicates/DuplicatesView"),
  library: () => import("../views/library/LibraryView"),
  organize: () => import("../views/organize/OrganizeView"),
  optimize: () => import("../views/optimize/OptimizeView"),
  pages: () => import("../views/pages/PagesView"),
  plugins: () => import("../views/plugins/PluginsView"),
  profile: () => import("../views/profile/ProfileView"),
  reader: () => import("../views/reader/ReaderView"),
  requests: () => import("../views/requests/RequestsView"),
  settings: () => import("../views/settings/SettingsView"),
  social: () => import("../views/social/SocialView"),
  series: () => import("../views/series/SeriesView"),
  share: () => import("../views/share/ShareView"),
  user: () => import("../views/profile/UserView"),
  // The view draws the root's engine, whose code loads beside it.
  flows: () => Promise.all([import("../views/flows/FlowsView"), loadFlowEngine()]).then(([m]) => m),
};

const COMPONENTS: Record<string, ViewDef["component"]> = Object.fromEntries(
  Object.entries(LOADERS).map(([id, load]) => [id, lazy(load)]),
);

/** Starts fetching a view's code before it is shown (a file opened at start goes straight to the reader). */
export const preloadView = (id: string) => void LOADERS[id]?.().catch(() => {});

const withCode = (v: ViewInfo): ViewDef => ({ ...v, component: COMPONENTS[v.id] });

export const VIEWS: ViewDef[] = VIEW_INFO.map(withCode);

/** Views reached from other views, never from the rail or the picker. */
export const PAGE_VIEWS: ViewDef[] = PAGE_VIEW_INFO.map(withCode);

export const viewDef = (id: string): ViewDef | undefined =>
  VIEWS.find((v) => v.id === id) ?? PAGE_VIEWS.find((v) => v.id === id);
