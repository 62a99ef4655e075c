// The Social page's data, kept for the program's run so that a reopened page shows it at once. Each list
// refreshes on its own; a failed refresh keeps what was there and only notes the failure.
import { useEffect, useSyncExternalStore } from "react";
import { moduleState } from "../store/moduleState";
import { loadBoard, type BoardId } from "./boards";
import { fetchOnline, fetchPopular } from "../profiles/service";
import type { OnlineAnswer, PopularAnswer } from "../profiles/types";
import { listRooms, type RoomListing } from "../together/rooms";
import type { RankAnswer } from "./records";

export const REFRESH_MS = 60_000;

/** The three boards the page shows, with the period each ranks. */
export const PAGE_BOARDS = [
  { id: "chapters", period: "month" },
  { id: "completed", period: "all" },
  { id: "streak", period: "all" },
] as const satisfies readonly { id: BoardId; period: "month" | "all" }[];
export type PageBoard = (typeof PAGE_BOARDS)[number]["id"];

export interface Slot<T> {
  data: T | null;
  /** The last failure's text; empty after a good answer. */
  error: string;
  loading: boolean;
}

export interface SocialData {
  online: Slot<OnlineAnswer>;
  week: Slot<PopularAnswer>;
  month: Slot<PopularAnswer>;
  rooms: Slot<RoomListing[]>;
  chapters: Slot<RankAnswer>;
  completed: Slot<RankAnswer>;
  streak: Slot<RankAnswer>;
}
export type SlotName = keyof SocialData;

const LOADERS: { [K in SlotName]: () => Promise<NonNullable<SocialData[K]["data"]>> } = {
  online: fetchOnline,
  week: () => fetchPopular(7),
  month: () => fetchPopular(30),
  rooms: () => listRooms(),
  chapters: () => loadBoard("chapters", "month"),
  completed: () => loadBoard("completed", "all"),
  streak: () => loadBoard("streak", "all"),
};
export const SLOTS = Object.keys(LOADERS) as SlotName[];

const empty = (): SocialData =>
  Object.fromEntries(SLOTS.map((k) => [k, { data: null, error: "", loading: false }])) as unknown as SocialData;

const NOBODY = empty();
let data: SocialData;
/** Whose data it is: the online list and the own places depend on who asks. */
let owner: string | null;
/** Bumped when the data is dropped, so answers to older requests are ignored. */
let generation: number;
const listeners = new Set<() => void>();
moduleState(() => {
  data = empty();
  owner = null;
  generation = 0;
});

function put<K extends SlotName>(k: K, slot: Partial<Slot<unknown>>) {
  data = { ...data, [k]: { ...data[k], ...slot } };
  for (const l of [...listeners]) l();
}

/** Drops another user's data before anything of this one is shown. */
export function ownedBy(userId: string | null): void {
  if (owner === userId) return;
  owner = userId;
  generation++;
  data = empty();
  for (const l of [...listeners]) l();
}

const messageOf = (e: unknown) => (e instanceof Error && e.message ? e.message : String(e));

/** Refreshes the given lists (all by default); one already loading is not asked twice. */
export function refresh(names: readonly SlotName[] = SLOTS): Promise<void> {
  const gen = generation;
  return Promise.all(
    names
      .filter((k) => !data[k].loading)
      .map(async (k) => {
        put(k, { loading: true });
        try {
          const answer = await LOADERS[k]();
          if (gen === generation) put(k, { data: answer, error: "", loading: false });
        } catch (e) {
          if (gen === generation) put(k, { error: messageOf(e), loading: false });
        }
      }),
  ).then(() => {});
}

const subscribe = (l: () => void) => {
  listeners.add(l);
  return () => void listeners.delete(l);
};

/** The page's data for this user, refreshed when the page appears and every 60 s while it shows. */
export function useSocialData(userId: string | null): SocialData {
  useEffect(() => {
    ownedBy(userId);
    void refresh();
    const timer = setInterval(() => void refresh(), REFRESH_MS);
    return () => clearInterval(timer);
  }, [userId]);
  return useSyncExternalStore(subscribe, () => (owner === userId ? data : NOBODY));
}

/** The lists the product site answers; the rooms come from Read Together's service. */
const SITE_SLOTS: readonly SlotName[] = ["online", "week", "month", "chapters", "completed", "streak"];
const unreachable = (s: Slot<unknown>) => !s.data && !!s.error && !s.loading;

/** What can't be reached: the site when none of its lists came, Read Together when its rooms didn't. */
export function awayParts(d: SocialData): { site: boolean; rooms: boolean } {
  return { site: SITE_SLOTS.every((k) => unreachable(d[k])), rooms: unreachable(d.rooms) };
}

/** The one line the page shows while the site is away; null while it answers. */
export function awayText(d: SocialData, host: string | null): string | null {
  const { site: siteAway, rooms } = awayParts(d);
  if (!siteAway) return null;
  const site = host ? `The Pagelin site (${host})` : "The Pagelin site";
  const lists = rooms
    ? "who's online, public rooms, popular series and rankings"
    : "who's online, popular series and rankings";
  return `${site}${rooms ? " and Read Together" : ""} can't be reached right now, so ${lists} can't be shown. They come back on their own.`;
}
