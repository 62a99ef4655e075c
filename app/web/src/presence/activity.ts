// What the chat client shows: the activity object built from the current view, series and reader position.
import type { PresencePrefs } from "./prefs";
import { configuredHost } from "../transport/site";

export interface Activity {
  details?: string;
  state?: string;
  timestamps?: { start: number };
  assets: { large_image: string; large_text: string; small_image?: string; small_text?: string };
  type: number;
  status_display_type: number;
  buttons?: { label: string; url: string }[];
}

export interface PresenceSeries {
  id?: string;
  path?: string;
  title: string;
  coverImage?: string;
}

export interface PresenceCollection {
  id: string;
  name: string;
  seriesIds: string[];
}

export interface ReaderPosition {
  chapterLabel: string;
  chapterIndex: number;
  pageIndex: number;
  totalPages: number;
}

export interface ActivityInput {
  prefs: PresencePrefs;
  view: string;
  series: PresenceSeries | null;
  reader: ReaderPosition | null;
  volume: number | null;
  activeDownloads: number;
  isPrivate: boolean;
  /** Unix seconds. */
  starts: { app: number; series: number; chapter: number };
  siteOrigin: string;
}

const BASE_ART = "pagelin";
const PRODUCT = "Pagelin";
const MAX_TEXT = 128;
const MAX_COVER = 256;

export const VIEW_TEXT: Record<string, string> = {
  library: "Browsing the library",
  series: "Browsing the library",
  discover: "Discovering new manga",
  downloads: "Managing downloads",
  collections: "Sorting collections",
  organize: "Organizing the library",
  optimize: "Optimizing images",
  duplicates: "Cleaning up duplicates",
  pages: "Editing pages",
  flows: "Automating with flows",
  plugins: "Setting up plugins",
  profile: "Checking out a profile",
  requests: "Requesting manga",
  settings: "Tweaking settings",
  share: "Sharing manga between devices",
};

const TYPE_NUMBER: Record<string, number> = { playing: 0, listening: 2, watching: 3 };
const STATUS_NUMBER: Record<string, number> = { app: 0, state: 1, details: 2 };

/** The client refuses texts under 2 or over 128 characters; counted in code points so emoji stay whole. */
export function fitText(text: string | null | undefined): string | undefined {
  const chars = Array.from((text ?? "").trim());
  if (chars.length === 0) return undefined;
  if (chars.length > MAX_TEXT) return chars.slice(0, MAX_TEXT - 1).join("") + "…";
  while (chars.length < 2) chars.push("\u2800");
  return chars.join("");
}

function parseCoverAddress(raw: string, origin: string): URL | null {
  const text = raw.trim();
  const relative = text.startsWith("/") && !text.startsWith("//");
  if (!relative && !/^https:\/\//i.test(text)) return null;
  try {
    const url = new URL(text, origin);
    return url.protocol === "https:" || relative ? url : null;
  } catch {
    return null;
  }
}

const squareable = (u: URL) =>
  (u.hostname === "s4.anilist.co" && u.pathname.startsWith("/file/")) ||
  (u.hostname === "uploads.mangadex.org" && u.pathname.startsWith("/covers/"));

/** The address the client can show as the large picture, or null for the base artwork. */
export function coverForActivity(raw: string | undefined, siteOrigin: string): string | null {
  if (!raw) return null;
  let url = parseCoverAddress(raw, siteOrigin);
  if (!url) return null;
  let site: string;
  try {
    site = new URL(siteOrigin).origin;
  } catch {
    return null;
  }
  if (url.origin === site && url.pathname === "/api/covers/image") {
    const inner = url.searchParams.get("url");
    // The proxied address goes out as it is, so it has to meet the same rules.
    url = inner ? parseCoverAddress(inner, siteOrigin) : null;
    if (!url) return null;
  }
  const address = url.href;
  if (squareable(url)) {
    const square = `${site}/api/covers/square?url=${encodeURIComponent(address)}`;
    if (square.length <= MAX_COVER) return square;
  }
  return address.length <= MAX_COVER ? address : null;
}

/** Does the chapter label already name its volume? */
const namesVolume = (label: string) => /\bvol(ume)?(?![a-z])/i.test(label);

function readerState(input: ActivityInput): string | undefined {
  const { reader, prefs, volume } = input;
  if (!prefs.progress || !reader || reader.totalPages <= 0 || reader.pageIndex < 0) return undefined;
  const parts: string[] = [];
  if (volume != null && !namesVolume(reader.chapterLabel)) parts.push(`Vol. ${volume}`);
  if (reader.chapterLabel.trim()) parts.push(reader.chapterLabel.trim());
  parts.push(
    prefs.progressFormat === "percent"
      ? `${Math.round(((reader.pageIndex + 1) / reader.totalPages) * 100)}%`
      : `Page ${reader.pageIndex + 1}/${reader.totalPages}`,
  );
  return parts.join(" · ");
}

/** The site's address for a button, unless the build has only the placeholder. */
function siteLink(origin: string): string | null {
  try {
    return configuredHost(new URL(origin).host) ? origin : null;
  } catch {
    return null;
  }
}

export function buildActivity(input: ActivityInput): Activity | null {
  const { prefs, view, series } = input;
  const showTitles = prefs.title && !input.isPrivate;
  const common = {
    type: TYPE_NUMBER[prefs.activityType] ?? 0,
    status_display_type: STATUS_NUMBER[prefs.statusShows] ?? 0,
    ...(prefs.button && siteLink(input.siteOrigin)
      ? { buttons: [{ label: "Get Pagelin", url: input.siteOrigin }] }
      : {}),
  };
  const base = { large_image: BASE_ART, large_text: PRODUCT };
  const stamp = (start: number) => (prefs.timer === "off" ? {} : { timestamps: { start } });
  const defined = (a: Activity): Activity => {
    if (a.details === undefined) delete a.details;
    if (a.state === undefined) delete a.state;
    return a;
  };

  if (view === "reader" && series) {
    const cover = prefs.cover && showTitles ? coverForActivity(series.coverImage, input.siteOrigin) : null;
    const title = fitText(series.title);
    return defined({
      details: fitText(showTitles ? `Reading ${series.title}` : "Reading manga"),
      state: fitText(readerState(input)),
      ...stamp(prefs.timer === "chapter" ? input.starts.chapter : input.starts.series),
      assets: cover
        ? { large_image: cover, large_text: title ?? PRODUCT, small_image: BASE_ART, small_text: PRODUCT }
        : base,
      ...common,
    });
  }
  if (!prefs.browsing) return null;
  const custom = prefs.browsingText.trim();
  let details = custom || VIEW_TEXT[view] || "In Pagelin";
  if (view === "series" && series && showTitles && !custom) details = `Looking at ${series.title}`;
  const n = input.activeDownloads;
  const state = view === "downloads" && n > 0 ? `${n} download${n === 1 ? "" : "s"} in progress` : undefined;
  return defined({
    details: fitText(details),
    state: fitText(state),
    ...stamp(input.starts.app),
    assets: base,
    ...common,
  });
}

/** Is the series in the collection the user keeps private? */
export function isPrivateSeries(
  seriesId: string | undefined,
  collections: PresenceCollection[],
  hidden: string,
): boolean {
  if (!hidden || !seriesId) return false;
  return collections.some((c) => c.id === hidden && c.seriesIds.includes(seriesId));
}

/**
 * The activity while the user is away: "Idle", what was paused, and the time since stepping away.
 * `shownTitle` is null when titles are not shown.
 */
export function idleActivity(
  a: Activity,
  prefs: PresencePrefs,
  inReader: boolean,
  shownTitle: string | null,
  idleStart: number,
): Activity {
  const paused = inReader ? (shownTitle ? `Paused on ${shownTitle}` : "Paused reading") : undefined;
  const next: Activity = { ...a, details: "Idle", state: fitText(paused) };
  if (next.state === undefined) delete next.state;
  if (prefs.timer !== "off") next.timestamps = { start: idleStart };
  return next;
}
