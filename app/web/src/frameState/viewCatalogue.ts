// The views this build offers, by id, with their names and rail icons; their code is the frame's business.
export interface ViewInfo {
  id: string;
  label: string;
  title: string; // the rail row's tooltip
  icon: string;
  /** False for views reached only from other views (no rail row). */
  rail?: boolean;
}

export const VIEWS: ViewInfo[] = [
  {
    id: "library",
    label: "Library",
    title: "Library (all folders)",
    icon: "▤",
  },
  {
    id: "discover",
    label: "Discover",
    title: "Discover",
    icon: "✦",
  },
  {
    id: "reader",
    label: "Reader",
    title: "Reader",
    icon: "▯",
    rail: false,
  },
  {
    id: "collections",
    label: "Collections",
    title: "Collections",
    icon: "☰",
  },
  {
    id: "social",
    label: "Social",
    title: "Social",
    icon: "☺",
  },
  {
    id: "organize",
    label: "Organize",
    title: "Organize",
    icon: "▦",
  },
  {
    id: "optimize",
    label: "Optimize",
    title: "Optimize images",
    icon: "◈",
  },
  {
    id: "duplicates",
    label: "Duplicates",
    title: "Duplicate pages",
    // DejaVu and most desktop fonts lack ⧉ (two joined squares); ❐ reads as a page with its copy.
    icon: "❐",
  },
  {
    id: "pages",
    label: "Pages",
    title: "Page editor",
    icon: "▥",
  },
  {
    id: "flows",
    label: "Flows",
    title: "Flows",
    icon: "⟲",
  },
  {
    id: "downloads",
    label: "Downloads",
    title: "Downloads",
    icon: "⤓",
  },
  {
    id: "plugins",
    label: "Plugins",
    title: "Plugins",
    icon: "⊕",
  },
  {
    id: "share",
    label: "Share",
    title: "Pagelin Share",
    icon: "⇄",
  },
  {
    id: "requests",
    label: "Requests",
    title: "Requests",
    icon: "✉",
  },
  {
    id: "settings",
    label: "Settings",
    title: "Settings",
    icon: "⚙",
  },
  {
    id: "profile",
    label: "Profile",
    title: "Profile",
    icon: "☺",
    rail: false,
  },
];

/** Views reached from other views, never from the rail or the picker. */
export const PAGE_VIEWS: ViewInfo[] = [
  {
    id: "series",
    label: "Series",
    title: "Series",
    icon: "▣",
  },
  {
    id: "user",
    label: "Reader profile",
    title: "Reader profile",
    icon: "☺",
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

/** The title of a view in the title area and its half's header; unknown ids show "Library". */
export function viewTitle(id: string, seriesTitle?: string | null, userName?: string | null): string {
  if (id === "series") return seriesTitle || "Library";
  if (id === "reader") return `${seriesTitle ?? ""} — Reader`;
  if (id === "user") return userName || "Reader profile";
  return TITLES[id] ?? "Library";
}

/** The right half's picker, in this order; only views this build offers are listed. */
export const SPLIT_PICKER_ORDER = [
  "library",
  "discover",
  "collections",
  "social",
  "organize",
  "optimize",
  "duplicates",
  "pages",
  "flows",
  "plugins",
  "downloads",
  "share",
  "requests",
  "settings",
];

export const viewDef = (id: string): ViewInfo | undefined =>
  VIEWS.find((v) => v.id === id) ?? PAGE_VIEWS.find((v) => v.id === id);
