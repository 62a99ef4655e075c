// The download queue's records and the rules that need no state: reading what is stored, the labels the
// queue and the phone show, matching a phone's request to an entry, and cover addresses.
import type { DownloadProgress } from "../api/suwayomi";
import { bool, num, str, strOr } from "../store/narrow";
import { isRecord } from "../store/storage";

export type Status = "queued" | "active" | "paused" | "done" | "error" | "cancelled";
export const STATUSES: readonly Status[] = ["queued", "active", "paused", "done", "error", "cancelled"];
export const isFinished = (s: Status) => s === "done" || s === "error" || s === "cancelled";
export const isPending = (s: Status) => s === "queued" || s === "active" || s === "paused";

export interface PlanEntry {
  n: number;
  chapters: number[];
  count?: number;
}

/** The catalogue series a download belongs to, as much of it as the queue reads. */
export interface DownloadSeries {
  id?: string | number;
  title?: string;
  titleRomaji?: string;
  altTitles?: string[];
  author?: string;
  coverImage?: string;
  status?: string;
  chaps?: number | null;
  vols?: number | null;
  volumePlan?: PlanEntry[];
  planTail?: number[];
  [key: string]: unknown;
}

export interface DownloadResult {
  series_path?: string;
  chapters_downloaded?: number;
  volumes?: { n: string; range: string; chapters: number; file: string }[];
  cancelled?: boolean;
  volume_covers?: [number, string][];
  skipped_pages?: string[];
  bytes_downloaded?: number;
  partial_paths?: string[];
}

export interface QueueEntry {
  id: string;
  title: string;
  matchTitle: string;
  cover: string;
  series: DownloadSeries | null;
  mangaId: number | string;
  libraryRoot: string;
  seriesName: string | null;
  format: string;
  nameTemplate: string | null;
  plan: PlanEntry[] | null;
  deleteLoose: boolean;
  chaptersFolder: boolean;
  volumesInRoot: boolean;
  raw: boolean;
  force: boolean;
  chapterPull: boolean;
  vols: number;
  status: Status;
  progress: null;
  result: DownloadResult | null;
  error: string;
  addedAt: number;
  finishedAt: number;
  retryAt: number;
  attempts: number;
  bytes?: number;
  coversMissing?: number;
  skippedPages?: string[];
}

export interface EnqueueRequest {
  series?: DownloadSeries | null;
  mangaId: number | string;
  matchTitle?: string;
  seriesTitle?: string;
  cover?: string;
  libraryRoot: string;
  seriesName?: string | null;
  format?: string;
  nameTemplate?: string | null;
  plan?: PlanEntry[] | null;
  raw?: boolean;
  force?: boolean;
  deleteLoose?: boolean;
  chaptersFolder?: boolean;
  volumesInRoot?: boolean;
}

export type ProgressPayload = DownloadProgress;

// ---- reading what is stored -------------------------------------------------------------------------

export function readPlan(v: unknown): PlanEntry[] | null {
  if (!Array.isArray(v)) return null;
  const out: PlanEntry[] = [];
  for (const e of v) {
    if (!isRecord(e)) continue;
    const n = Number(e.n);
    if (!Number.isFinite(n)) continue;
    const chapters = Array.isArray(e.chapters) ? e.chapters.map(Number).filter(Number.isFinite) : [];
    out.push(typeof e.count === "number" ? { n, chapters, count: e.count } : { n, chapters });
  }
  return out;
}

/** One stored entry, field by field; none without an id or with a status the queue does not know. */
export function readEntry(v: unknown): QueueEntry | null {
  if (!isRecord(v) || typeof v.id !== "string" || !v.id) return null;
  if (!STATUSES.includes(v.status as Status)) return null;
  const plan = readPlan(v.plan);
  const series = isRecord(v.series) ? (v.series as DownloadSeries) : null;
  const entry: QueueEntry = {
    id: v.id,
    title: strOr(v.title, "Series"),
    matchTitle: str(v.matchTitle),
    cover: coverShown(str(v.cover)),
    series,
    mangaId: typeof v.mangaId === "number" || typeof v.mangaId === "string" ? v.mangaId : 0,
    libraryRoot: str(v.libraryRoot),
    seriesName: typeof v.seriesName === "string" ? v.seriesName : null,
    format: strOr(v.format, "cbz") || "cbz",
    nameTemplate: typeof v.nameTemplate === "string" ? v.nameTemplate : null,
    plan,
    deleteLoose: bool(v.deleteLoose),
    chaptersFolder: bool(v.chaptersFolder),
    volumesInRoot: bool(v.volumesInRoot),
    raw: bool(v.raw),
    force: bool(v.force),
    chapterPull: bool(v.chapterPull) || bool(v.raw),
    vols: num(v.vols),
    status: v.status as Status,
    progress: null,
    result: isRecord(v.result) ? (v.result as DownloadResult) : null,
    error: str(v.error),
    addedAt: num(v.addedAt),
    finishedAt: num(v.finishedAt),
    retryAt: num(v.retryAt),
    attempts: num(v.attempts),
  };
  if (typeof v.bytes === "number") entry.bytes = v.bytes;
  if (typeof v.coversMissing === "number") entry.coversMissing = v.coversMissing;
  if (Array.isArray(v.skippedPages)) entry.skippedPages = v.skippedPages.filter((s) => typeof s === "string");
  // A download the last run left running starts again.
  if (entry.status === "active") entry.status = "queued";
  return entry;
}

export function readQueue(v: unknown): QueueEntry[] {
  if (!Array.isArray(v)) return [];
  const seen = new Set<string>();
  const out: QueueEntry[] = [];
  for (const raw of v) {
    const e = readEntry(raw);
    if (e && !seen.has(e.id)) {
      seen.add(e.id);
      out.push(e);
    }
  }
  return out;
}

export const MAX_FINISHED = 100;

/** What is written back: every unfinished entry and the last 100 finished ones, in queue order. */
export function storedQueue(entries: QueueEntry[]): QueueEntry[] {
  const finished = entries.filter((e) => isFinished(e.status));
  const dropped = new Set(finished.slice(0, Math.max(0, finished.length - MAX_FINISHED)).map((e) => e.id));
  return entries.filter((e) => !dropped.has(e.id)).map((e) => ({ ...e, progress: null }));
}

// ---- labels -----------------------------------------------------------------------------------------

export const pad2 = (n: number) => String(n).padStart(2, "0");

/** The title of a split-off entry: "Vol. 01–03" for a run of more than two, else "Vol. 01, 04". */
export function volumesShort(numbers: number[]): string {
  const sorted = [...numbers].sort((a, b) => a - b);
  if (sorted.length > 2 && sorted[sorted.length - 1] - sorted[0] === sorted.length - 1)
    return `Vol. ${pad2(sorted[0])}–${pad2(sorted[sorted.length - 1])}`;
  return `Vol. ${sorted.map(pad2).join(", ")}`;
}

/** Consecutive numbers joined into runs: "01–03, 05". */
function runs(numbers: number[], write: (n: number) => string, continues: (prev: number, n: number) => boolean) {
  const sorted = [...new Set(numbers)].sort((a, b) => a - b);
  const parts: string[] = [];
  for (let i = 0; i < sorted.length;) {
    let j = i;
    while (j + 1 < sorted.length && continues(sorted[j], sorted[j + 1])) j++;
    parts.push(j > i ? `${write(sorted[i])}–${write(sorted[j])}` : write(sorted[i]));
    i = j + 1;
  }
  return parts.join(", ");
}

/** The card's volume label: "Vol. 01–03, 05", "All 4 volumes", or nothing. */
export function cardVolumesLabel(e: Pick<QueueEntry, "plan" | "vols" | "chapterPull">): string {
  if (e.plan && e.plan.length > 0 && !e.chapterPull)
    return `Vol. ${runs(
      e.plan.map((p) => p.n),
      pad2,
      (a, b) => b === a + 1,
    )}`;
  if (!e.plan && e.vols > 0) return `All ${e.vols} ${e.vols === 1 ? "volume" : "volumes"}`;
  return "";
}

/** "Ch. 3–5, 9": a number at most 1 above the previous one continues its run. */
export const chapterRunsLabel = (chapters: number[]) =>
  `Ch. ${runs(
    chapters,
    (n) => String(n),
    (a, b) => b - a <= 1,
  )}`;

export const planChapters = (plan: PlanEntry[] | null) =>
  [...new Set((plan ?? []).flatMap((p) => p.chapters))].sort((a, b) => a - b);

/** The only planned volume of a volume download; null otherwise. */
export const singleVolume = (e: Pick<QueueEntry, "plan" | "chapterPull">): number | null =>
  !e.chapterPull && e.plan?.length === 1 ? e.plan[0].n : null;

// ---- phone requests ---------------------------------------------------------------------------------

export interface PhoneRef {
  id: string;
  vol?: number | null;
  chapters?: number[] | null;
}

export const requestKey = (r: PhoneRef) => `${r.id}::${r.vol ?? "all"}::${(r.chapters ?? []).map(Number).join(",")}`;

const sameSet = (a: number[], b: number[]) => {
  const x = [...new Set(a)].sort((p, q) => p - q);
  const y = [...new Set(b)].sort((p, q) => p - q);
  return x.length === y.length && x.every((v, i) => v === y[i]);
};

/** An entry answers a request or control of the phone about the same series and the same part of it. */
export function matchesRequest(e: QueueEntry, r: PhoneRef): boolean {
  if (String(e.series?.id ?? "") !== String(r.id) || !r.id) return false;
  const wanted = (r.chapters ?? []).map(Number);
  if (e.chapterPull || wanted.length > 0) return e.chapterPull && sameSet(planChapters(e.plan), wanted);
  return singleVolume(e) === (r.vol ?? null);
}

// ---- covers -----------------------------------------------------------------------------------------

const MANGADEX_UPLOADS = "uploads.mangadex.org";

function thumb(url: string): string {
  try {
    const u = new URL(url);
    if (u.host !== MANGADEX_UPLOADS || !u.pathname.startsWith("/covers/")) return url;
    if (/\.256\.jpg$/i.test(u.pathname)) return url;
    u.pathname = /\.512\.jpg$/i.test(u.pathname)
      ? u.pathname.replace(/\.512\.jpg$/i, ".256.jpg")
      : `${u.pathname}.256.jpg`;
    return u.toString();
  } catch {
    return url;
  }
}

/** A cover address as the queue shows it: MangaDex covers in their 256-pixel form, through the product
 *  site's image proxy. */
export function coverShown(url: string): string {
  if (!url) return "";
  try {
    const u = new URL(url, "https://site.invalid");
    const inner = u.searchParams.get("url");
    if (u.pathname === "/api/covers/image" && inner) {
      u.searchParams.set("url", thumb(inner));
      return url.startsWith("/") ? `${u.pathname}?${u.searchParams}` : u.toString();
    }
  } catch {
    return url;
  }
  const small = thumb(url);
  try {
    if (new URL(small).host === MANGADEX_UPLOADS) return `/api/covers/image?url=${encodeURIComponent(small)}`;
  } catch {
    /* not an absolute address */
  }
  return small;
}

/** The cover of the lowest planned volume among the pairs, else the lowest pair's; none for no pairs. */
export function pickCover(pairs: [number, string][], plan: PlanEntry[] | null): string | null {
  const valid = pairs.filter((p) => Array.isArray(p) && typeof p[1] === "string" && Number.isFinite(Number(p[0])));
  if (valid.length === 0) return null;
  const planned = (plan ?? []).map((p) => p.n).sort((a, b) => a - b);
  const lowest = planned.length > 0 ? planned[0] : Math.min(...valid.map((p) => Number(p[0])));
  return (valid.find((p) => Number(p[0]) === lowest) ?? valid[0])[1];
}

// ---- sizes and speeds -------------------------------------------------------------------------------

const MIB = 1024 * 1024;
const GIB = MIB * 1024;

/** A written download's size: GB with one decimal, else whole MB, else whole KB (at least 1). */
export function sizeText(bytes: number): string {
  if (bytes >= GIB) return `${(bytes / GIB).toFixed(1)} GB`;
  if (bytes >= MIB) return `${Math.round(bytes / MIB)} MB`;
  return `${Math.max(1, Math.round(bytes / 1024))} KB`;
}

/** Data used: "0 MB" for nothing; TB with two decimals, GB with one, whole MB, whole KB (at least 1). */
export function usageText(bytes: number): string {
  if (!(bytes > 0)) return "0 MB";
  if (bytes >= GIB * 1024) return `${(bytes / (GIB * 1024)).toFixed(2)} TB`;
  return sizeText(bytes);
}

/** A transfer rate; nothing for 0. */
export function speedText(bps: number): string {
  if (!(bps > 0)) return "";
  if (bps >= MIB) return `${(bps / MIB).toFixed(1)} MB/s`;
  if (bps >= 1024) return `${Math.round(bps / 1024)} KB/s`;
  return `${Math.round(bps)} B/s`;
}

/** "5 min" when the seconds are whole minutes, else "90s". */
export const spacingText = (sec: number) => (sec % 60 === 0 ? `${sec / 60} min` : `${sec}s`);

// ---- the notes under a download ---------------------------------------------------------------------

const packedDone = (e: QueueEntry) => e.status === "done" && !e.chapterPull;
const COVER_HELP = "packed without a MangaDex cover (couldn't be resolved). Re-download or re-bake to fetch them.";

/**
 * One line for every finished download whose volumes lack a MangaDex cover, when there are several: an
 * unreachable MangaDex leaves the same sentence under each of them otherwise. Null for none or one.
 */
export function sharedCoverNote(entries: readonly QueueEntry[]): string | null {
  const hit = entries.filter((e) => packedDone(e) && (e.coversMissing ?? 0) > 0);
  if (hit.length < 2) return null;
  const missing = hit.reduce((n, e) => n + (e.coversMissing ?? 0), 0);
  return `${missing} ${missing === 1 ? "volume" : "volumes"} in ${hit.length} downloads ${COVER_HELP}`;
}

/** The notes a download's card shows; `coverShared` leaves the cover sentence to `sharedCoverNote`. */
export function entryNotes(e: QueueEntry, coverShared = false): string[] {
  const notes: string[] = [];
  if (e.chapterPull && isPending(e.status)) notes.push("Downloading loose chapters — not packed into .cbz volumes.");
  if (e.chapterPull && e.status === "done")
    notes.push("Loose chapters downloaded (not packed). Use Organize to pack them into .cbz volumes.");
  if (packedDone(e) && (e.result?.volumes?.length ?? 0) > 0 && !e.deleteLoose)
    notes.push(
      "The chapter folders were kept in the series' “chapters” folder — “Delete loose chapter files after packing” is off in Settings.",
    );
  if (packedDone(e) && !coverShared && (e.coversMissing ?? 0) > 0) {
    const missing = e.coversMissing ?? 0;
    const of = e.result?.volumes?.length || missing;
    notes.push(`${missing} of ${of} ${of === 1 ? "volume" : "volumes"} ${COVER_HELP}`);
  }
  const skipped = e.status === "done" ? (e.skippedPages ?? []) : [];
  if (skipped.length > 0) {
    const shown = skipped.slice(0, 6).join(", ") + (skipped.length > 6 ? "…" : "");
    notes.push(
      `${skipped.length} ${skipped.length === 1 ? "page" : "pages"} couldn't be fetched from the source and ${skipped.length === 1 ? "was" : "were"} skipped (${shown}). ${skipped.length === 1 ? "That image appears" : "Those images appear"} to be missing on the source itself.`,
    );
  }
  if (e.status === "error" && e.error) notes.push(e.error);
  return notes;
}
