// The records every tracking site's adapter reads and writes, and the adapter's contract.

export const TRACKER_IDS = ["anilist", "mal", "mangabaka", "kitsu", "mangaupdates", "shikimori"] as const;
export type TrackerId = (typeof TRACKER_IDS)[number];

export type ListStatus = "reading" | "planning" | "completed" | "rereading" | "paused" | "dropped";
export const LIST_STATUS_LABELS: Record<ListStatus, string> = {
  reading: "Reading",
  planning: "Plan to read",
  completed: "Completed",
  rereading: "Rereading",
  paused: "Paused",
  dropped: "Dropped",
};
export type ReleaseStatus = "releasing" | "finished" | "upcoming" | "cancelled" | "hiatus" | "";

export interface TrackerUser {
  id: string | number;
  name: string;
  avatar: string;
  url: string;
  ratingSteps?: number;
}

export interface TrackerAuth {
  token: string;
  refresh?: string;
  /** Epoch ms; null for a token without expiry. */
  expiresAt: number | null;
  user: TrackerUser | null;
  uid?: string | number;
}

export interface SiteDate {
  year: number | null;
  month: number | null;
  day: number | null;
}

export interface TrackerMedia {
  id: string | number;
  title: string;
  subtitle: string;
  titles: string[];
  cover: string;
  coverLarge: string;
  status: ReleaseStatus;
  chapters: number;
  volumes: number;
  format: string;
  novel: boolean;
  year: number | null;
  adult: boolean;
  url: string;
  anilistId?: number;
  malId?: number;
}

export interface TrackerEntry {
  entryId?: string | number;
  status: ListStatus;
  progress: number;
  volumes: number;
  score: number;
  startedAt: SiteDate | null;
  completedAt: SiteDate | null;
}

export interface TrackerListRow extends Omit<TrackerMedia, "status"> {
  status: ListStatus;
  progress: number;
  mediaStatus: ReleaseStatus;
  mediaVolumes: number;
  updatedAt: number;
  lists: string[];
  latest?: number;
}

export interface TrackerLink {
  id: string | number | null;
  title: string;
  how: "catalog" | "search" | "manual" | "none" | "off";
  at: number;
}

export interface SentRecord {
  id: string | number;
  progress: number;
  volumes: number;
  status: string;
  at: number;
}

/** What a flush or a sign-in sends: a list entry's new values. */
export interface EntryPatch {
  progress: number;
  volumes?: number;
  status: ListStatus;
  /** 0-100; 0 clears it. */
  score?: number;
  startedAt?: SiteDate;
  completedAt?: SiteDate;
}

export type EntryChange = Partial<EntryPatch>;

/** A site's failure: the sentence the user reads and an HTTP-like status (401 not signed in, 429 busy). */
export class TrackerError extends Error {
  constructor(
    message: string,
    readonly status = 0,
  ) {
    super(message);
  }
}

export interface TrackerContext {
  getAuth: () => TrackerAuth | null;
  setAuth: (auth: TrackerAuth) => void;
  openExternal: (url: string) => void;
  failed: (message: string) => void;
  finishConnect: (auth: TrackerAuth) => Promise<void>;
  /** With `token`, only while that is still the sign-in: a late refusal of an old one leaves a newer alone. */
  signedOut: (message: string, token?: string) => void;
}

export interface TrackerAdapter {
  id: TrackerId;
  name: string;
  site: string;
  color: string;
  bg: string;
  scoreStep: 5 | 10;
  customLists: boolean;
  login: "oauth" | "token" | "password";
  configured: boolean;
  fields?: { volumes?: boolean; dates?: boolean };
  loginFields?: { name: string; label: string; type: string; autoComplete: string }[];
  loginNote?: string;
  tokenHelp?: { url: string; label: string };
  connect?: () => void;
  handleUrl?: (url: string) => boolean;
  connectWithToken?: (token: string) => Promise<void>;
  connectWithPassword?: (login: { username: string; password: string }) => Promise<void>;
  me: () => Promise<TrackerUser>;
  idFromHints: (hints: { anilistId: number | null; malId: number | null }) => Promise<string | number | null>;
  search: (query: string, o: { adult: boolean }) => Promise<TrackerMedia[]>;
  getMedia: (id: string | number) => Promise<TrackerMedia | null>;
  getEntry: (id: string | number) => Promise<{ media: TrackerMedia; entry: TrackerEntry | null }>;
  getEntries: (ids: (string | number)[]) => Promise<Map<string, { media: TrackerMedia; entry: TrackerEntry | null }>>;
  /** Sends what the change holds: a flush sends a whole patch, the Tracking sheet one field. */
  save: (id: string | number, patch: EntryChange, current: TrackerEntry | null) => Promise<TrackerEntry>;
  remove: (id: string | number, current: TrackerEntry | null) => Promise<void>;
  fetchList: (user: TrackerUser) => Promise<TrackerListRow[]>;
  /** AniList only: a media's banner image address, "" when it has none. */
  banner?: (id: number) => Promise<string>;
}

/** The series the store tracks: a library series joined with its catalogue entry. */
export interface TrackedSeries {
  id: string;
  title: string;
  path?: string;
  titleRomaji?: string;
  altTitles?: string[];
  coverImage?: string;
  chapters?: number;
  read?: number;
  volumeArchives?: boolean;
  volumePlan?: { n: number; chapters: number[] }[];
}

/** The chapter and volume numbers of a series' chapters by chapter index, or `len` chapters from `seq` on. */
export type ChapterUnits =
  { n: (number | null)[]; v: (number | null)[]; at: number } | { seq: number; len: number; at: number };
