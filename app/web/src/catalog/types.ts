// The product catalogue's records as the front end reads them; every member may be missing.

/** One volume of a plan: its number and the chapters it holds. */
export interface PlanRow {
  n: number;
  chapters: number[];
  count?: number;
  sizeBytes?: number;
}

export interface CatalogueSeries {
  id?: string | number;
  title?: string;
  titleRomaji?: string;
  altTitles?: string[];
  author?: string;
  genre?: string;
  genres?: string[];
  tags?: string[];
  status?: string;
  description?: string;
  coverImage?: string;
  coverColor?: string;
  tint?: string;
  score?: number;
  popularity?: number;
  isAdult?: boolean;
  addedAt?: string;
  chaps?: number;
  vols?: number;
  unverified?: boolean;
  downloadSizeBytes?: number;
  volumePlan?: PlanRow[];
  pendingVolumes?: { n: number; at?: string; cover?: string }[];
  newChapters?: number[];
  newChaptersAt?: string;
  /** The plan as published, when the user's corrections changed it. */
  catalogPlan?: PlanRow[];
  /** How many chapters the user's corrections moved or dropped. */
  planEdited?: number;
  contributed?: boolean;
  contributor?: string;
  [field: string]: unknown;
}

/** Approved community contributions: series that exist only through them, and fields of existing ones. */
export interface CatalogueOverlay {
  added: (ContributedFields & { id?: string | number; title?: string; contributor?: string })[];
  edits: Record<string, ContributedFields>;
}

export interface ContributedFields {
  title?: string;
  author?: string;
  description?: string;
  status?: string;
  coverImage?: string;
  altTitles?: string[];
  genres?: string[];
  chapters?: number;
  volumes?: number;
  volumePlan?: { n: number; chapters: number[] }[];
}

/** The recent-updates feed: per series id, when its chapters and its plan last changed. */
export interface UpdatesFeed {
  updates: Record<string, { chaptersUpdatedAt?: string; volumePlanUpdatedAt?: string }>;
  windowDays: number;
}

/** A catalogue id as the catalogue compares it: as a string, "" when there is none. */
export const idOf = (s: { id?: unknown } | null | undefined): string =>
  s && (typeof s.id === "string" || (typeof s.id === "number" && Number.isFinite(s.id))) ? String(s.id) : "";
