// Following the host: which local chapter the host's chapter is, and when a follower has wandered off.
import { titleKeyOf } from "../library/titleKey";
import type { OpenRequest, ReaderPosition } from "../reader/controller";
import type { Position } from "./records";

export interface ChapterRow {
  index: number;
  label: string;
}

export interface LabelNumber {
  kind: "vol" | "ch";
  n: number;
}

const VOLUME = /(?:^|[^a-z])(?:volume|vol\.?|v)\s*(\d+(?:\.\d+)?)/gi;
const CHAPTER = /(?:^|[^a-z])(?:chapter|ch\.?|c)\s*(\d+(?:\.\d+)?)/gi;

const lastNumber = (label: string, re: RegExp): number | null => {
  const all = [...label.matchAll(re)];
  return all.length ? Number(all[all.length - 1][1]) : null;
};

/** The volume number a label carries (looked for first), else its chapter number; leading zeros ignored. */
export function labelNumber(label: string): LabelNumber | null {
  const v = lastNumber(label, VOLUME);
  if (v !== null) return { kind: "vol", n: v };
  const c = lastNumber(label, CHAPTER);
  return c !== null ? { kind: "ch", n: c } : null;
}

/** The local chapter index for the host's chapter, or null when this library has no such chapter. */
export function mapChapter(host: { chapter: number; label: string }, local: readonly ChapterRow[]): number | null {
  const index = Number.isInteger(host.chapter) && host.chapter >= 0 ? host.chapter : 0;
  const label = typeof host.label === "string" ? host.label.trim() : "";
  if (!label || local.length === 0) return index;
  const same = local.find((c) => c.label.trim() === label);
  if (same) return same.index;
  const want = labelNumber(label);
  if (!want) return local.some((c) => c.index === index) ? index : null;
  const hit = local.find((c) => {
    const got = labelNumber(c.label);
    return got?.kind === want.kind && got.n === want.n;
  });
  return hit ? hit.index : null;
}

/** A follower moved on their own: another chapter, or more than one page from where they were taken. */
export function movedByHand(followed: { chapter: number; page: number }, now: { chapter: number; page: number }) {
  return now.chapter !== followed.chapter || Math.abs(now.page - followed.page) > 1;
}

/** What the follower reads of the reader. */
export interface FollowReader {
  position(): ReaderPosition | null;
  /** The open series' title, also while its page is still coming or failed. */
  seriesTitle(): string | null;
  chapterList(): ChapterRow[];
  /** True while a page or the chapter list is still coming. */
  busy(): boolean;
  goTo(chapter: number, page: number): void;
  openSeries(req: OpenRequest): boolean;
}

/** What the follower changes in the room's state. */
export interface FollowRoom {
  following(): boolean;
  setFollowing(on: boolean): void;
  setMissing(what: string): void;
}

/**
 * Takes a follower's reader to the host's position and notices when they leave it by hand. The room
 * calls `hostMoved` for every host position (and again to retry), `readerChanged` whenever the reader's
 * state changes.
 */
export class Follower {
  private host: Position | null = null;
  /** The series was asked to open; the position waits for it. */
  private opening = false;
  /** A move was asked for; the next settled position is where following put the reader. */
  private landing = false;
  private followed: { chapter: number; page: number } | null = null;

  constructor(
    private reader: FollowReader,
    private room: FollowRoom,
  ) {}

  /** The host's position arrived (or is applied again); goes there while following. */
  hostMoved(pos: Position | null): void {
    this.host = pos;
    if (pos && this.room.following()) this.apply();
  }

  /** `follow`: back with the host, at their position. */
  resume(): void {
    this.room.setFollowing(true);
    this.apply();
  }

  /** Forgets the host (leaving the room). */
  reset(): void {
    this.host = null;
    this.opening = this.landing = false;
    this.followed = null;
  }

  readerChanged(): void {
    if (!this.host || !this.room.following() || this.reader.busy()) return;
    if (this.opening) {
      if (titleKeyOf(this.reader.seriesTitle()) === titleKeyOf(this.host.series)) this.apply();
      return;
    }
    const at = this.reader.position();
    if (!at) return;
    if (this.landing) {
      this.landing = false;
      this.followed = { chapter: at.chapter, page: at.page };
      return;
    }
    if (this.followed && movedByHand(this.followed, at)) this.room.setFollowing(false);
  }

  private apply(): void {
    const host = this.host;
    if (!host) return;
    if (titleKeyOf(this.reader.seriesTitle()) !== titleKeyOf(host.series)) {
      // Opened at its own place: the host's chapter is mapped once the chapters are listed.
      const opened = this.reader.openSeries({ series: host.series });
      this.opening = opened;
      this.room.setMissing(opened ? "" : host.series);
      return;
    }
    this.opening = false;
    const chapter = mapChapter(host, this.reader.chapterList());
    if (chapter === null) {
      this.room.setMissing(host.label);
      return;
    }
    this.room.setMissing("");
    const page = Number.isFinite(host.page) ? Math.max(0, Math.floor(host.page)) : 0;
    this.followed = { chapter, page };
    const at = this.reader.position();
    if (at && at.chapter === chapter && at.page === page) return;
    this.reader.goTo(chapter, page);
    // A move the reader skipped (the page is the spread's second) leaves nothing to land.
    this.landing = this.reader.busy();
  }
}
