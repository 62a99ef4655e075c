// The words the trackers' views show for a site's state, a send's age and a series' link.
import { titleKeyOf } from "../library/titleKey";
import { isConnected, trackerOn, trackerState, trackingOn } from "./store";
import type { TrackerAdapter, TrackerLink, TrackerMedia } from "./types";

/** "just now" under a minute, then minutes, hours and days, each rounded. */
export function ageText(at: number, now = Date.now()): string {
  const s = Math.max(0, (now - at) / 1000);
  if (s < 60) return "just now";
  if (s < 3600) return `${Math.round(s / 60)} min ago`;
  if (s < 86400) return `${Math.round(s / 3600)} h ago`;
  return `${Math.round(s / 86400)} d ago`;
}

export const isPaused = (a: TrackerAdapter) => !trackingOn() || !trackerOn(a.id);

/** The side list's pill. */
export function pillText(a: TrackerAdapter): string {
  const s = trackerState(a.id);
  if (!a.configured) return "Coming soon";
  if (isConnected(a.id)) {
    if (isPaused(a)) return "Paused";
    if (s.lastSync?.error) return "Needs a look";
    return "Syncing";
  }
  return s.pending ? "Signing in…" : "Not connected";
}

/** The card's line after a connected site's user name. */
export function cardStateText(a: TrackerAdapter, now = Date.now()): string {
  const s = trackerState(a.id);
  if (isPaused(a)) return " · paused";
  if (s.syncing) return " · sending…";
  if (s.lastSync?.error) return " · needs a look";
  return s.lastSync ? ` · sent ${ageText(s.lastSync.at, now)}` : "";
}

/** What a site keeps, and how it signs in. */
export function keepsText(a: TrackerAdapter): string {
  return [
    "chapters",
    ...(a.fields?.volumes ? ["volumes"] : []),
    "status",
    a.scoreStep >= 10 ? "score (1–10)" : "score (0.5–10)",
    ...(a.fields?.dates ? ["start and finish dates"] : []),
    ...(a.customLists ? ["custom lists"] : []),
  ].join(", ");
}
export const SIGN_IN_TEXT: Record<TrackerAdapter["login"], string> = {
  oauth: "Sign in on the site",
  token: "Paste an access token",
  password: "Username and password",
};

/** A series' link as its row in "Your series" reads it. */
export function linkText(link: TrackerLink | null, seriesTitle: string): string {
  if (!link) return "Not matched yet";
  if (link.how === "off") return "Not tracked";
  if (link.id !== null && link.id !== undefined) {
    if (link.title && titleKeyOf(link.title) !== titleKeyOf(seriesTitle)) return `As "${link.title}"`;
    return link.how === "manual" ? "Picked by you" : "Matched";
  }
  return link.how === "none" ? "Not found" : "Not matched yet";
}

export type SeriesFilter = "progress" | "notFound" | "off" | "matched" | "all";
export const SERIES_FILTERS: [SeriesFilter, string][] = [
  ["progress", "With progress"],
  ["notFound", "Not found"],
  ["off", "Not tracked"],
  ["matched", "Matched"],
  ["all", "All"],
];
export function inFilter(f: SeriesFilter, row: { read: number; link: TrackerLink | null }): boolean {
  const l = row.link;
  switch (f) {
    case "progress":
      return row.read > 0;
    case "notFound":
      return l?.how === "none";
    case "off":
      return l?.how === "off";
    case "matched":
      return !!l && l.how !== "off" && l.id !== null && l.id !== undefined;
    default:
      return true;
  }
}

/** A search result's facts: "format · year · <n> ch. · <n> vol.", the ones not known left out. */
export const mediaMeta = (m: TrackerMedia) =>
  [m.format, m.year ? String(m.year) : "", m.chapters ? `${m.chapters} ch.` : "", m.volumes ? `${m.volumes} vol.` : ""]
    .filter(Boolean)
    .join(" · ");

/** A series-page chip: the site's name, then its chapter and volume counts when known. */
export function chipText(name: string, at: { progress?: number; volumes?: number } | null): string {
  const parts = [at?.progress ? `ch. ${at.progress}` : "", at?.volumes ? `vol. ${at.volumes}` : ""].filter(Boolean);
  return [name, ...parts].join(" · ");
}
