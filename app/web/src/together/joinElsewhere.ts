// Joining a room from outside the reader: by a friend's code, from the public rooms list, or starting one
// on a series. The room always opens in the reader, so a series must be open first.
import { titleKeyOf } from "../library/titleKey";
import type { OpenRequest } from "../reader/controller";
import { normaliseCode } from "./code";
import type { RoomListing } from "./rooms";

/** A public room as the rooms list gives it (only what joining reads of it). */
export type ListedRoom = Pick<RoomListing, "code" | "series"> & { host?: Partial<RoomListing["host"]> };

export interface JoinDeps {
  /** GET /rooms?code=: the room, or a rejection with the error code. */
  lookupRoom(code: string): Promise<{ series?: string } | null | undefined>;
  /** The sentence of a room error code. */
  errorText(code: string): string;
  pluginOn(): boolean;
  turnPluginOn(): void;
  openSeries(req: OpenRequest): boolean;
  /** The most recently read library series' title, if any. */
  recentSeries(): string | null;
  join(code: string): void;
  /** Starts a room with the reader's own lobby choice. */
  create(): void;
  searchDiscover(title: string): void;
  notice(text: string, ms: number, action?: { label: string; run: () => void }): void;
  now(): number;
}

export const NO_SERIES_TO_OPEN = "Add a series to your library first: the room opens in the reader.";
export const PUBLIC_ROOM_KEPT_MS = 3 * 60 * 60 * 1000;
const ADD_NOTICE_MS = 9000;
const ARRIVED_NOTICE_MS = 20000;

const hostName = (r: ListedRoom) => r.host?.name?.trim() || "the host";

/** Joins a friend's room by its code; answers "" when the reader went to it, else the sentence. */
export async function joinRoomByCode(code: string, d: JoinDeps): Promise<string> {
  const c = typeof code === "string" ? code.trim().toUpperCase() : "";
  if (!c) return d.errorText("notfound");
  let room: { series?: string } | null | undefined;
  try {
    room = await d.lookupRoom(c);
  } catch (e) {
    const failed = (e as { code?: unknown })?.code;
    return d.errorText(typeof e === "string" ? e : typeof failed === "string" ? failed : "network");
  }
  if (!d.pluginOn()) d.turnPluginOn();
  const series = typeof room?.series === "string" ? room.series : "";
  const recent = d.recentSeries();
  const opened = (!!series && d.openSeries({ series })) || (!!recent && d.openSeries({ series: recent }));
  if (!opened) return NO_SERIES_TO_OPEN;
  d.join(c);
  return "";
}

/** Starts a room on a library series: the reader opens it and the room starts at once. */
export function startRoomOnSeries(series: string, d: JoinDeps): string {
  if (!d.pluginOn()) d.turnPluginOn();
  if (!d.openSeries({ series })) return NO_SERIES_TO_OPEN;
  d.create();
  return "";
}

/**
 * Public rooms on a series the library lacks are remembered for three hours: when the series arrives, a
 * notice offers to join.
 */
export class PublicRoomJoiner {
  private waiting: { room: ListedRoom; until: number } | null = null;

  constructor(private d: JoinDeps) {}

  /** Joins a listed room, or remembers it and sends the reader to find its series. */
  join(room: ListedRoom): void {
    const code = normaliseCode(typeof room.code === "string" ? room.code : "");
    if (!code) return;
    if (!this.d.pluginOn()) this.d.turnPluginOn();
    if (this.d.openSeries({ series: room.series })) {
      this.waiting = null;
      this.d.join(code);
      return;
    }
    this.waiting = { room: { ...room, code }, until: this.d.now() + PUBLIC_ROOM_KEPT_MS };
    this.d.searchDiscover(room.series);
    this.d.notice(
      `Add “${room.series}” to your library to read along with ${hostName(room)}. You'll get a Join button here once it's in.`,
      ADD_NOTICE_MS,
    );
  }

  /** The room still waited for, if its three hours have not run out. */
  pending(): ListedRoom | null {
    if (this.waiting && this.d.now() >= this.waiting.until) this.waiting = null;
    return this.waiting?.room ?? null;
  }

  /** The library changed: offers the remembered room once its series is in. */
  libraryChanged(titles: readonly string[]): void {
    const room = this.pending();
    if (!room) return;
    const key = titleKeyOf(room.series);
    if (!key || !titles.some((t) => titleKeyOf(t) === key)) return;
    this.waiting = null;
    this.d.notice(
      `“${room.series}” is in your library. ${hostName(room)}'s room may still be open.`,
      ARRIVED_NOTICE_MS,
      {
        label: "Join room",
        run: () => this.join(room),
      },
    );
  }
}
