// The texts of the desktop notifications; callers hand over the pieces.
import { plural } from "../controls/format";

export interface NotificationText {
  title: string;
  body: string;
}

const ERROR_CUT = 140;
const count = (n: unknown) => (typeof n === "number" && Number.isFinite(n) ? n : 0);
const word = (n: number, singular: string) => `${n} ${plural(n, singular)}`;

export function downloadDoneText(
  series: string,
  volumes: number,
  coversMissing = 0,
  pagesSkipped = 0,
): NotificationText {
  const v = count(volumes);
  let body = v > 0 ? `${word(v, "volume")} ready` : "Download complete";
  if (count(coversMissing)) body += ` · ${count(coversMissing)} without a cover`;
  if (count(pagesSkipped)) body += ` · ${word(count(pagesSkipped), "page")} unavailable on the source`;
  return { title: series, body };
}

/** Cut by characters (code points), so a cut never splits a surrogate pair. */
export const cut = (text: string, max: number) => Array.from(text).slice(0, max).join("");

export const downloadFailedText = (series: string, error: string): NotificationText => ({
  title: series,
  body: cut(String(error ?? ""), ERROR_CUT),
});

export interface NewChapters {
  id: string;
  title: string;
  /** Absent when the source does not say how many. */
  count?: number;
}

/** One series gets its own notification; several share one. */
export function newChaptersText(updates: NewChapters[]): NotificationText | null {
  if (updates.length === 0) return null;
  if (updates.length > 1) return { title: "New chapters available", body: `${updates.length} followed series updated` };
  const [u] = updates;
  const n = count(u.count);
  return { title: u.title, body: n > 0 ? `${n} new ${plural(n, "chapter")} available` : "New chapters available" };
}

export const translateDoneText = (
  series: string,
  label: string,
  language: string,
  pages: number,
): NotificationText => ({
  title: series,
  body: `${label} translated into ${language} · ${count(pages)} pages`,
});

export const translateFailedText = (series: string, reason: string): NotificationText => ({
  title: series,
  body: `Translation paused: ${reason}`,
});

export const shareOfferText = (device: string, items: string): NotificationText => ({
  title: "Pagelin Share",
  body: `${device} wants to send you ${items}.`,
});
