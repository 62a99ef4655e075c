// The Social page's records as it reads them from the service: every field checked, rows that lack a name
// dropped, numbers that are not numbers taken as absent, so a lying answer still draws a usable page.
import { isRecord } from "../store/storage";
import { serviceTime } from "../contrib/client";

export interface ReadingRef {
  id: string | null;
  title: string;
}

export interface OnlineReader {
  username: string;
  imageUrl: string;
  reading: ReadingRef | null;
  friend: boolean;
  following: boolean;
}

export interface RecentReader {
  username: string;
  imageUrl: string;
  /** Epoch ms of the last activity; 0 when unknown. */
  at: number;
  reading: ReadingRef | null;
}

export interface OnlineAnswer {
  rows: OnlineReader[];
  recent: RecentReader[];
}

export interface PopularRow {
  id: string | null;
  title: string;
  readers: number;
  searches: number;
}

export interface PopularAnswer {
  rows: PopularRow[];
  days: number;
}

export interface RankRow {
  rank: number;
  name: string;
  imageUrl: string;
  value: number;
  /** Whether the name opens a profile (always for the reading and badge boards). */
  hasProfile: boolean;
}

export interface OwnPlace {
  rank: number;
  value: number;
  /** The value of the row just above; null when unknown. */
  above: number | null;
}

export interface RankAnswer {
  rows: RankRow[];
  me: OwnPlace | null;
}

export interface PublicRoom {
  code: string;
  series: string;
  label: string;
  lobby: boolean;
  host: { name: string; avatar: string };
  members: number;
}

const text = (v: unknown) => (typeof v === "string" ? v.trim() : "");
const idText = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? String(v) : text(v));
/** A finite number, else null. */
export const numberOr = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const count = (v: unknown) => Math.max(0, numberOr(v) ?? 0);
const list = (v: unknown): Record<string, unknown>[] => (Array.isArray(v) ? v.filter(isRecord) : []);

export function readingOf(v: unknown): ReadingRef | null {
  if (!isRecord(v)) return null;
  const title = text(v.title);
  return title ? { id: idText(v.id) || null, title } : null;
}

export function onlineOf(answer: unknown): OnlineAnswer {
  const a = isRecord(answer) ? answer : {};
  const rows = list(a.rows)
    .map((r) => ({
      username: text(r.username),
      imageUrl: text(r.image_url),
      reading: readingOf(r.reading),
      friend: r.friend === true,
      following: r.following === true,
    }))
    .filter((r) => r.username);
  const recent = list(a.recent)
    .map((r) => ({
      username: text(r.username),
      imageUrl: text(r.image_url),
      at: serviceTime(r.at),
      reading: readingOf(r.reading),
    }))
    .filter((r) => r.username);
  return { rows, recent };
}

export function popularOf(answer: unknown, days: number): PopularAnswer {
  const a = isRecord(answer) ? answer : {};
  const rows = list(a.rows)
    .map((r) => ({
      id: idText(r.id) || null,
      title: text(r.title),
      readers: count(r.readers),
      searches: count(r.searches),
    }))
    .filter((r) => r.title || r.id);
  const told = numberOr(a.days);
  return { rows, days: told && told > 0 ? told : days };
}

/** A rankings answer; rows without a name or a numeric rank are left out. */
export function rankingsOf(answer: unknown): RankAnswer {
  const a = isRecord(answer) ? answer : {};
  const me = isRecord(a.me) ? a.me : null;
  const myRank = me ? numberOr(me.rank) : null;
  return {
    rows: rankRows(
      a.rows,
      (r) => r.value,
      () => true,
    ),
    me: me && myRank && myRank > 0 ? { rank: myRank, value: count(me.value), above: numberOr(me.above) } : null,
  };
}

/** Ranked rows of either service, the value read by `value`, sorted by rank. */
export function rankRows(
  rows: unknown,
  value: (r: Record<string, unknown>) => unknown,
  hasProfile: (r: Record<string, unknown>) => boolean,
): RankRow[] {
  return list(rows)
    .map((r) => ({
      rank: numberOr(r.rank) ?? 0,
      name: text(r.name),
      imageUrl: text(r.image_url),
      value: count(value(r)),
      hasProfile: hasProfile(r),
    }))
    .filter((r) => r.name && r.rank > 0)
    .sort((x, y) => x.rank - y.rank);
}

/** The rooms list; fails when `rooms` is not a list, so the section says so instead of claiming none. */
export function roomsOf(answer: unknown): PublicRoom[] {
  if (!isRecord(answer) || !Array.isArray(answer.rooms)) throw new Error("The rooms list is not a list.");
  return list(answer.rooms)
    .map((r) => {
      const host = isRecord(r.host) ? r.host : {};
      return {
        code: text(r.code).toUpperCase(),
        series: text(r.series),
        label: text(r.label),
        lobby: r.lobby === true,
        host: { name: text(host.name), avatar: text(host.avatar) },
        members: count(r.members),
      };
    })
    .filter((r) => r.code);
}
