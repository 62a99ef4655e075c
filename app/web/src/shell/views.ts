// The views' code, loaded on first use.
import { lazy, type ComponentType, type LazyExoticComponent } from "react";
import { PAGE_VIEWS as PAGE_VIEW_INFO, VIEWS as VIEW_INFO, type ViewInfo } from "../frame/viewCatalogue";
import type { Half } from "../frame/viewState";

/** What the root hands every view: the half it is drawn in. */
export interface ViewProps {
  half: Half;
}

export interface ViewDef extends ViewInfo {
  component: LazyExoticComponent<ComponentType<ViewProps>>;
}

const COMPONENTS: Record<string, ViewDef["component"]> = {
  library: lazy(() => import("../views/library/LibraryView")),
  organize: lazy(() => import("../views/organize/OrganizeView")),
  optimize: lazy(() => import("../views/optimize/OptimizeView")),
  reader: lazy(() => import("../views/reader/ReaderView")),
  settings: lazy(() => import("../views/settings/SettingsView")),
  series: lazy(() => import("../views/series/SeriesView")),
};

const withCode = (v: ViewInfo): ViewDef => ({ ...v, component: COMPONENTS[v.id] });

export const VIEWS: ViewDef[] = VIEW_INFO.map(withCode);

/** Views reached from other views, never from the rail or the picker. */
export const PAGE_VIEWS: ViewDef[] = PAGE_VIEW_INFO.map(withCode);

export const viewDef = (id: string): ViewDef | undefined =>
  VIEWS.find((v) => v.id === id) ?? PAGE_VIEWS.find((v) => v.id === id);
