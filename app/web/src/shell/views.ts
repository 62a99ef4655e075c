// The views this build offers, loaded on first use.
import { lazy, type ComponentType, type LazyExoticComponent } from "react";

export interface ViewDef {
  id: string;
  label: string;
  title: string; // the rail row's tooltip
  icon: string;
  component: LazyExoticComponent<ComponentType>;
}

export const VIEWS: ViewDef[] = [
  {
    id: "library",
    label: "Library",
    title: "Library (all folders)",
    icon: "▤",
    component: lazy(() => import("../views/library/LibraryView")),
  },
  {
    id: "settings",
    label: "Settings",
    title: "Settings",
    icon: "⚙",
    component: lazy(() => import("../views/settings/SettingsView")),
  },
];

const TITLES: Record<string, string> = {
  library: "Library",
  discover: "Discover",
  collections: "Collections",
  downloads: "Downloads",
  organize: "Organize",
  optimize: "Optimize images",
  duplicates: "Duplicates",
  pages: "Pages",
  flows: "Flows",
  plugins: "Plugins",
  share: "Share",
  requests: "Requests",
  social: "Social",
  profile: "Profile",
  settings: "Settings",
};

/** The title of a view in the title area; unknown ids show "Library". */
export const viewTitle = (id: string): string => TITLES[id] ?? "Library";
