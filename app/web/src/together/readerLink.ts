// What ties a room to the reader: the host's position going out, followers following, the copy state
// reported once a second, next turning into "ready", the room's layout, and the room's turn for the host.
import type { ReaderController, ReaderPosition, RoomLayout } from "../reader/controller";
import { copyTarget, HaveReporter, ownHave, type HaveTarget } from "./copyState";
import { Follower, type FollowReader } from "./follow";
import { nextSaysReady } from "./modes";
import type { CopyState, Have, Position } from "./records";
import type { RoomClient } from "./roomClient";

export const POS_DELAY_MS = 120;
export const HAVE_EVERY_MS = 1000;

/** The room as the link reads it. */
export interface RoomSnapshot {
  status: string;
  you: string;
  host: string;
  hostPos: Position | null;
  following: boolean;
  missing: string;
  mode: string;
  layout: string;
  lobby: boolean;
  next: HaveTarget | null;
}

/** The room client's side the link uses. */
export interface RoomLinkClient {
  snapshot(): RoomSnapshot;
  subscribe(fn: () => void): () => void;
  sendPos(pos: ReaderPosition): void;
  setReady(on: boolean): void;
  sendHave(have: Have): void;
  setFollowing(on: boolean): void;
  setMissing(what: string): void;
}

/** The reader's hooks the link drives: the follower's, and the room's own. */
export interface RoomLinkReader extends FollowReader {
  onRoomLayout(layout: RoomLayout): void;
  turnNext(): void;
  setNextOverride(fn: (() => boolean) | null): void;
  subscribe(fn: () => void): () => void;
}

/** The root's answer to whether this computer has a volume. */
export type HaveOf = (target: HaveTarget) => { state: CopyState; progress?: number | null };

const posKey = (p: ReaderPosition | null) => (p ? `${p.series}\u0000${p.chapter}\u0000${p.label}\u0000${p.page}` : "");
const asLayout = (l: string): RoomLayout => (l === "single" || l === "double" ? l : null);

export class RoomReaderLink {
  private follower: Follower;
  private have: HaveReporter;
  private posTimer: ReturnType<typeof setTimeout> | null = null;
  private haveTimer: ReturnType<typeof setInterval> | null = null;
  private sentPos = "";
  /** The host position following last looked for in this reader's library. */
  private lookedAt = "";
  private seen: RoomSnapshot | null = null;
  private stops: (() => void)[] = [];

  constructor(
    private client: RoomLinkClient,
    private reader: RoomLinkReader,
    private haveOf: HaveOf,
  ) {
    this.follower = new Follower(reader, {
      following: () => client.snapshot().following,
      setFollowing: (on) => client.setFollowing(on),
      setMissing: (what) => {
        // Following has looked at the host's present position: what it found stands for the copy state.
        this.lookedAt = posKey(client.snapshot().hostPos);
        if (client.snapshot().missing !== what) client.setMissing(what);
      },
    });
    this.have = new HaveReporter((h) => client.sendHave(h));
  }

  start(): () => void {
    this.stops.push(this.client.subscribe(() => this.roomChanged()));
    this.stops.push(this.reader.subscribe(() => this.readerChanged()));
    this.reader.setNextOverride(() => {
      const s = this.client.snapshot();
      if (!nextSaysReady(s)) return false;
      this.client.setReady(true);
      return true;
    });
    this.roomChanged();
    return () => this.stop();
  }

  stop(): void {
    for (const s of this.stops.splice(0)) s();
    this.reader.setNextOverride(null);
    this.clearTimers();
    if (this.seen?.layout) this.reader.onRoomLayout(null);
    this.seen = null;
    this.follower.reset();
  }

  /** The room's turn in timed and ready modes: only the host's reader turns, and its position goes out. */
  advance(): void {
    const s = this.client.snapshot();
    if (s.status === "live" && s.you && s.you === s.host) this.reader.turnNext();
  }

  /** "Follow <host>": back with the host at their position. */
  follow(): void {
    this.follower.resume();
  }

  /** The root's retry counter rose (a download finished, the library changed). */
  retry(): void {
    const s = this.client.snapshot();
    if (s.status === "live" && s.missing && s.following && s.you !== s.host) this.follower.hostMoved(s.hostPos);
  }

  private get isHost(): boolean {
    const s = this.client.snapshot();
    return s.status === "live" && !!s.you && s.you === s.host;
  }

  private roomChanged(): void {
    const s = this.client.snapshot();
    const was = this.seen;
    this.seen = s;
    const live = s.status === "live";
    if (!live) {
      this.clearTimers();
      this.have.reset();
      this.sentPos = "";
      if (was?.layout) this.reader.onRoomLayout(null);
      if (was?.status === "live") this.follower.reset();
      return;
    }
    if (!this.haveTimer) this.haveTimer = setInterval(() => this.reportHave(), HAVE_EVERY_MS);
    if (!was || was.status !== "live" || was.you !== s.you) this.have.reset();
    if (s.layout !== (was?.status === "live" ? was.layout : "")) this.reader.onRoomLayout(asLayout(s.layout));
    if (s.you === s.host) {
      if (was?.host !== s.host || was?.status !== "live") this.sentPos = "";
      this.queuePos();
      return;
    }
    // Leaving the lobby sends every reader to the host's page.
    if (was?.lobby && !s.lobby) {
      this.follower.hostMoved(s.hostPos);
      this.follower.resume();
      return;
    }
    if (s.hostPos !== was?.hostPos || (s.following && !was?.following)) this.follower.hostMoved(s.hostPos);
  }

  private readerChanged(): void {
    if (this.isHost) this.queuePos();
    else if (this.client.snapshot().status === "live") this.follower.readerChanged();
  }

  /** The host's position goes out 120 ms after it last changed. */
  private queuePos(): void {
    const key = posKey(this.reader.position());
    if (!key || key === this.sentPos) return;
    if (this.posTimer) clearTimeout(this.posTimer);
    this.posTimer = setTimeout(() => {
      this.posTimer = null;
      const pos = this.reader.position();
      const now = posKey(pos);
      if (!pos || now === this.sentPos || !this.isHost) return;
      this.sentPos = now;
      this.client.sendPos(pos);
    }, POS_DELAY_MS);
  }

  private reportHave(): void {
    const s = this.client.snapshot();
    if (s.status !== "live") return;
    const isHost = !!s.you && s.you === s.host;
    const target = copyTarget(s);
    if (!target && !isHost) return;
    const root = target ? this.haveOf(target) : { state: "ready" as const };
    const found = !s.missing && !!s.hostPos && this.lookedAt === posKey(s.hostPos);
    this.have.report(ownHave(root, { isHost, lobby: s.lobby, missing: s.missing, found }));
  }

  private clearTimers(): void {
    if (this.posTimer) clearTimeout(this.posTimer);
    if (this.haveTimer) clearInterval(this.haveTimer);
    this.posTimer = this.haveTimer = null;
  }
}

/** The reader controller as the link drives it. */
export function linkReader(ctl: ReaderController): RoomLinkReader {
  return {
    position: () => ctl.position(),
    seriesTitle: () => ctl.seriesTitle(),
    chapterList: () => ctl.chapterList(),
    busy: () => !ctl.settled(),
    goTo: (c, p) => ctl.goTo(c, p),
    openSeries: (req) => ctl.openSeries(req),
    onRoomLayout: (l) => ctl.onRoomLayout(l),
    turnNext: () => ctl.turnNext(),
    setNextOverride: (fn) => void (ctl.nextOverride = fn),
    subscribe: (fn) => ctl.subscribe(fn),
  };
}

/** The room client as the link reads and drives it. */
export function roomLink(client: RoomClient): RoomLinkClient {
  let seen: RoomClient["state"] | null = null;
  let snap: RoomSnapshot | null = null;
  return {
    snapshot: () => {
      const s = client.getState();
      if (s !== seen || !snap) {
        seen = s;
        snap = {
          status: s.status,
          you: s.room?.you ?? "",
          host: s.room?.host ?? "",
          hostPos: s.hostPos,
          following: s.following,
          missing: s.missing,
          mode: s.mode,
          layout: s.layout,
          lobby: s.lobby,
          next: s.next,
        };
      }
      return snap;
    },
    subscribe: (fn) => client.subscribe(fn),
    sendPos: (p) => void client.sendPos(p),
    setReady: (on) => void client.setReady(on),
    sendHave: (h) => void client.sendHave(h),
    setFollowing: (on) => client.setFollowing(on),
    setMissing: (what) => client.setMissing(what),
  };
}
