// The room client: one WebSocket to the room service per front end, the room as the service last described
// it, and the reader's operations on it. Views read its state through `subscribe`; the reader's and the
// root's Read Together layers hook into every frame with `onFrame`.
import { accountToken } from "../account/client";
import { TOGETHER_KEYS } from "../store/keys";
import { moduleState } from "../store/moduleState";
import { readText, writeText } from "../store/storage";
import { togetherUrl, tokenAllowedFor } from "./address";
import { noteRoomClientMade } from "./clientMade";
import { normaliseCode } from "./code";
import { ROOM_ERRORS, roomErrorSentence } from "./errors";
import { clearPage, undoLast } from "./drawing";
import { parseFrame, type ClientFrame, type HelloFrame, type ItemProposal } from "./frames";
import type { WantReply } from "./missingVolume";
import {
  pingOf,
  type Have,
  type Position,
  type RoomLayout,
  type RoomMode,
  type Shape,
  type Want,
  type WantItem,
} from "./records";
import { appendChat, applyFrame, idleRoomState, takeRoom, withoutRoom, type RoomState } from "./roomState";
import { forgetSession, newSeatKey, readSession, saveSession, sessionPassword } from "./session";

/** What the root lends the client for a missing volume. */
export interface VolumeTools {
  getVolume(target: { series: string; label: string }): Promise<string>;
  shareId(): Promise<string | null>;
  /** Sends the asked volume; `reading` is the series the host reads. */
  sendWant(w: Want, reading: string | null): Promise<WantReply>;
}

/** How friends see this reader when it has a profile. */
export interface RoomIdentity {
  name: string;
  avatar: string;
}

/**
 * The reader as a room names it: the profile's name and picture, else the signed-in account's name as the rail
 * shows it (a profile that could not be loaded must not leave the host called "Reader"); null without either.
 */
export function roomIdentity(
  profile: { username?: string; image_url?: string | null } | null | undefined,
  account: { name: string } | null | undefined,
): RoomIdentity | null {
  const own = profile?.username?.trim() ?? "";
  if (own) return { name: own, avatar: profile?.image_url ?? "" };
  const name = account?.name.trim() ?? "";
  return name ? { name, avatar: "" } : null;
}

export interface RoomClientDeps {
  url: () => string;
  token: () => Promise<string>;
  openSocket: (url: string) => WebSocket;
  now: () => number;
}

export type FrameListener = (frame: Record<string, unknown> & { t: string }, state: RoomState) => void;

/** Reconnect delays: 500 ms doubling up to 8 s, eight tries in all. */
export const RECONNECT_TRIES = 8;
export const reconnectDelay = (n: number) => Math.min(8000, 500 * 2 ** n);
/** How long an opened socket may wait for its room before it counts as a lost connection. */
export const ROOM_ANSWER_MS = 15_000;
export const LEFT_AFTER_MS = 6000;
export const PING_SHOWN_MS = 1600;
export const SLOW_SHOWN_MS = 5000;
export const CHAT_MAX = 500;
export const NAME_MAX = 32;
export const PASSWORD_MAX = 64;
/** The close code of a room opened again in another window. */
export const REPLACED_CLOSE = 4000;

const FORGETTING = new Set(["kicked", "notfound", "closed"]);

interface Target {
  code: string;
  password: string;
  key: string;
}

export class RoomClient {
  private s: RoomState = idleRoomState();
  private readonly listeners = new Set<() => void>();
  private readonly frameListeners = new Set<FrameListener>();
  private ws: WebSocket | null = null;
  /** Raised by every connect and leave, so an answer of an older one (the token) is dropped. */
  private attempt = 0;
  private target: Target | null = null;
  private reconnects = 0;
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  private answerTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly leftTimers = new Map<string, ReturnType<typeof setTimeout>>();
  private readonly shortTimers = new Set<ReturnType<typeof setTimeout>>();
  private identity: RoomIdentity | null = null;
  private seq = 0;

  constructor(private readonly deps: RoomClientDeps) {}

  get state(): RoomState {
    return this.s;
  }
  readonly getState = () => this.s;
  readonly subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };
  /** Called after each received frame has changed the state. */
  onFrame(listener: FrameListener): () => void {
    this.frameListeners.add(listener);
    return () => void this.frameListeners.delete(listener);
  }

  private set(next: RoomState) {
    if (next === this.s) return;
    this.s = next;
    for (const l of [...this.listeners]) l();
  }
  private patch(p: Partial<RoomState>) {
    this.set({ ...this.s, ...p });
  }

  setIdentity(identity: RoomIdentity | null) {
    this.identity = identity;
  }
  /** The name sent to the room: the profile's, else the typed one, else "Reader". */
  helloName(): string {
    return this.identity?.name.trim() || this.typedName().trim() || "Reader";
  }
  typedName(): string {
    return readText(TOGETHER_KEYS.name) ?? "";
  }
  saveName(name: string) {
    writeText(TOGETHER_KEYS.name, name.slice(0, NAME_MAX).trim());
  }

  // --- connecting ---

  async connectRoom(
    code: string,
    creating: boolean,
    password?: string,
    key?: string,
    flags: { lobby?: boolean; isPublic?: boolean } = {},
  ): Promise<void> {
    this.cancelReconnect();
    const now = this.deps.now();
    const saved = readSession(now);
    const sameRoom = !creating && !!saved && saved.code === code;
    const seat = key || (sameRoom ? saved.key : newSeatKey(now));
    const attempt = ++this.attempt;
    this.dropSocket();
    this.patch({ status: "connecting", error: "" });
    const pass = password || (sameRoom ? await sessionPassword() : "");
    const url = this.deps.url();
    const token = tokenAllowedFor(url) ? await this.deps.token().catch(() => "") : "";
    if (attempt !== this.attempt) return;

    let ws: WebSocket;
    try {
      ws = this.deps.openSocket(url);
    } catch {
      this.target = null;
      this.set({ ...withoutRoom(this.s), status: "idle", error: ROOM_ERRORS.network });
      return;
    }
    this.ws = ws;
    const hello: HelloFrame = { t: "hello", key: seat, name: this.helloName() };
    if (code) hello.code = code;
    if (token) hello.token = token;
    if (pass) hello.password = pass;
    if (creating && flags.lobby) hello.lobby = true;
    if (creating && flags.isPublic && !pass) hello.public = true;
    ws.onopen = () => {
      if (ws !== this.ws) return;
      ws.send(JSON.stringify(hello));
      this.answerTimer = setTimeout(() => {
        // Open but silent: counts as a lost connection.
        if (ws === this.ws && this.s.status !== "live") this.lost(ws, 0);
      }, ROOM_ANSWER_MS);
    };
    ws.onmessage = (e: MessageEvent) => {
      if (ws !== this.ws) return;
      const f = parseFrame(e.data);
      if (f) this.receive(f, { code, key: seat, password: pass });
    };
    ws.onclose = (e: CloseEvent) => {
      if (ws === this.ws) this.lost(ws, e.code);
    };
  }

  private clearAnswerTimer() {
    if (this.answerTimer) clearTimeout(this.answerTimer);
    this.answerTimer = null;
  }

  /** Lets go of the current socket: its later events are ignored. */
  private dropSocket() {
    this.clearAnswerTimer();
    const ws = this.ws;
    this.ws = null;
    if (!ws) return;
    ws.onopen = ws.onmessage = ws.onclose = null;
    try {
      ws.close();
    } catch {
      /* already closed */
    }
  }

  private cancelReconnect() {
    if (this.reconnectTimer) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
  }

  private lost(ws: WebSocket, closeCode: number) {
    if (ws !== this.ws) return;
    this.dropSocket();
    if (closeCode === REPLACED_CLOSE) {
      this.target = null;
      this.endRoom(ROOM_ERRORS.replaced);
      return;
    }
    const target = this.target;
    if (!target) {
      // Lost before any room arrived: the service could not be reached.
      this.endRoom(ROOM_ERRORS.network);
      return;
    }
    if (this.reconnects >= RECONNECT_TRIES) {
      this.target = null;
      this.endRoom(ROOM_ERRORS.network);
      return;
    }
    const delay = reconnectDelay(this.reconnects++);
    this.patch({ status: "connecting" });
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      void this.connectRoom(target.code, false, target.password, target.key);
    }, delay);
  }

  private endRoom(error: string) {
    this.clearLeftTimers();
    this.set({ ...withoutRoom(this.s), status: "idle", error });
  }

  private receive(f: Record<string, unknown> & { t: string }, sent: Target) {
    const now = this.deps.now();
    if (f.t === "room") {
      this.clearAnswerTimer();
      this.reconnects = 0;
      const next = takeRoom(this.s, f, now);
      const code = next.room?.code || sent.code;
      this.target = { code, password: sent.password, key: sent.key };
      void saveSession({ code, key: sent.key, password: sent.password }, now);
      this.set(next);
    } else if (f.t === "error") {
      this.failed(typeof f.code === "string" ? f.code : "", f.message, sent.code);
    } else if (this.s.room) {
      const before = this.s;
      let next = applyFrame(before, f, now);
      if (f.t === "members") next = this.joinsAndLeaves(before, next);
      this.set(next);
      this.timed(f);
    }
    for (const l of [...this.frameListeners]) l(f, this.s);
  }

  private failed(code: string, message: unknown, tried: string) {
    this.target = null;
    this.cancelReconnect();
    this.dropSocket();
    if (FORGETTING.has(code)) void forgetSession();
    this.clearLeftTimers();
    this.set({
      ...withoutRoom(this.s),
      status: "idle",
      error: roomErrorSentence(code, message),
      needPassword: code === "password" || code === "badpassword" ? tried : "",
    });
  }

  /** Short-lived notices: a ping for 1600 ms, the "too fast" line for 5000 ms. */
  private timed(f: Record<string, unknown>) {
    if (f.t === "ping") {
      const at = pingOf(f);
      if (!at) return;
      const ping = { id: `p${++this.seq}`, ...at };
      this.patch({ pings: [...this.s.pings, ping] });
      this.later(PING_SHOWN_MS, () => this.patch({ pings: this.s.pings.filter((p) => p.id !== ping.id) }));
    } else if (f.t === "slow") {
      const mark = ++this.seq;
      this.slowMark = mark;
      this.patch({ chatSlow: true });
      this.later(SLOW_SHOWN_MS, () => {
        if (this.slowMark === mark) this.patch({ chatSlow: false });
      });
    }
  }
  private slowMark = 0;

  private later(ms: number, run: () => void) {
    const t = setTimeout(() => {
      this.shortTimers.delete(t);
      run();
    }, ms);
    this.shortTimers.add(t);
  }

  /** "<name> joined" for each newcomer and "<name> left" 6 s after a reader went, unless they came back. */
  private joinsAndLeaves(before: RoomState, next: RoomState): RoomState {
    const you = next.room?.you ?? "";
    const was = new Map((before.room?.members ?? []).map((m) => [m.id, m]));
    const now = new Set((next.room?.members ?? []).map((m) => m.id));
    let chat = next.chat;
    for (const m of next.room?.members ?? []) {
      if (was.has(m.id) || m.id === you) continue;
      const pending = this.leftTimers.get(m.id);
      if (pending) {
        clearTimeout(pending);
        this.leftTimers.delete(m.id);
      } else chat = appendChat(chat, this.system(m.id, m.name, "joined"));
    }
    for (const [id, m] of was) {
      if (now.has(id) || id === you || this.leftTimers.has(id)) continue;
      this.leftTimers.set(
        id,
        setTimeout(() => {
          this.leftTimers.delete(id);
          if (this.s.room && !this.s.room.members.some((x) => x.id === id))
            this.patch({ chat: appendChat(this.s.chat, this.system(id, m.name, "left")) });
        }, LEFT_AFTER_MS),
      );
    }
    return chat === next.chat ? next : { ...next, chat };
  }

  private system(from: string, name: string, text: "joined" | "left") {
    return { id: `sys-${++this.seq}`, system: true, from, name, text, page: null };
  }

  private clearLeftTimers() {
    for (const t of this.leftTimers.values()) clearTimeout(t);
    this.leftTimers.clear();
  }

  // --- the reader's room operations ---

  create(password = "", lobby = false, isPublic = false) {
    this.patch({ following: true, needPassword: "" });
    const pass = password.trim().slice(0, PASSWORD_MAX);
    return this.connectRoom("", true, pass, undefined, { lobby, isPublic: isPublic && !pass });
  }

  /** Joins by a typed code (kept to A–Z and 0–9); an empty code does nothing. */
  join(code: string, password = "") {
    const c = normaliseCode(code);
    if (!c) return Promise.resolve();
    this.patch({ following: true });
    return this.connectRoom(c, false, password.slice(0, PASSWORD_MAX));
  }

  /** Takes the saved seat again. */
  rejoin() {
    const saved = readSession(this.deps.now());
    if (!saved) return Promise.resolve();
    this.patch({ following: true });
    return this.connectRoom(saved.code, false, undefined, saved.key);
  }

  forget() {
    void forgetSession();
    this.set({ ...this.s });
  }

  /** Leaves for good: the saved seat is forgotten and every room field reset. */
  leave() {
    this.stop();
    void forgetSession();
    this.set(idleRoomState());
  }

  /** Closes the connection only (leaving the reader): the saved seat stays, to be taken again. */
  disconnect() {
    this.stop();
    this.set({ ...idleRoomState(), needPassword: this.s.needPassword });
  }

  private stop() {
    this.attempt++;
    this.target = null;
    this.reconnects = 0;
    this.cancelReconnect();
    this.dropSocket();
    this.clearLeftTimers();
    for (const t of this.shortTimers) clearTimeout(t);
    this.shortTimers.clear();
  }

  /** Sends a frame on a live connection; false when there is none. */
  send(frame: ClientFrame): boolean {
    const ws = this.ws;
    if (!ws || ws.readyState !== 1 || this.s.status !== "live") return false;
    ws.send(JSON.stringify(frame));
    return true;
  }

  say(text: string, page: number | null) {
    const t = text.trim().slice(0, CHAT_MAX);
    return t ? this.send({ t: "chat", text: t, page }) : false;
  }

  setFollowing(following: boolean) {
    this.patch({ following });
  }
  setMissing(missing: string) {
    // A request for the volume is over once nothing is missing.
    this.patch(missing ? { missing } : { missing, want: null });
  }

  setMode = (mode: RoomMode, secs = this.s.secs) => this.send({ t: "mode", mode, secs });
  setLayout = (layout: RoomLayout) => this.send({ t: "layout", layout });
  setReady = (on: boolean) => this.send({ t: "ready", on });
  markAway = (id: string, on: boolean) => this.send({ t: "away", id, on });
  kick = (id: string) => this.send({ t: "kick", id });
  setPassword = (password: string) => this.send({ t: "password", password: password.trim().slice(0, PASSWORD_MAX) });
  setChatOn = (on: boolean) => this.send({ t: "chat_on", on });
  setDrawOn = (on: boolean) => this.send({ t: "draw_on", on });
  restrict = (id: string, what: "chat" | "draw", on: boolean) =>
    this.send(what === "chat" ? { t: "restrict", id, chat: on } : { t: "restrict", id, draw: on });
  setPublic = (on: boolean) => this.send({ t: "public", on });
  setStream = (on: boolean) => this.send({ t: "stream", on });
  setLobby = (on: boolean) => this.send({ t: "lobby", on });
  closeRoom = () => this.send({ t: "close" });
  queueAdd = (item: ItemProposal) => this.send({ t: "queue_add", item });
  queueRemove = (id: string) => this.send({ t: "queue_remove", id });
  queueMove = (id: string, dir: -1 | 1) => this.send({ t: "queue_move", id, dir });
  suggest = (item: ItemProposal) => this.send({ t: "suggest", item });
  voteSuggestion = (id: string, on: boolean) => this.send({ t: "suggest_vote", id, on });
  acceptSuggestion = (id: string) => this.send({ t: "suggest_accept", id });
  dropSuggestion = (id: string) => this.send({ t: "suggest_drop", id });
  sendRtc = (to: string, sig: unknown) => this.send({ t: "rtc", to, sig });
  /** The host's position, for the room to follow. */
  sendPos = (pos: Position) =>
    this.send({ t: "pos", series: pos.series, chapter: pos.chapter, label: pos.label, page: pos.page });
  sendHave = (have: Have) => this.send({ t: "have", state: have.state, progress: have.progress });
  sendWant = (item: WantItem, device: string) => this.send({ t: "want", item, device });
  /** Answers a reader's request, which then leaves the host's prompts. */
  replyWant = (to: string, id: string, status: WantReply) => {
    this.patch({ wants: this.s.wants.filter((x) => x.from !== to) });
    return this.send({ t: "want_reply", to, id, status });
  };

  // ---- a missing volume ----

  private volume: VolumeTools | null = null;
  /** The root's ways of getting a volume: the download queue, and Share. */
  setVolumeTools(tools: VolumeTools | null) {
    this.volume = tools;
  }

  private hostName(): string {
    const room = this.s.room;
    return room?.members.find((m) => m.id === room.host)?.name || "The host";
  }

  /** Downloads the host's volume: empty on success, else the sentence saying why not. */
  async downloadVolume(): Promise<string> {
    const pos = this.s.hostPos;
    if (!pos || !this.volume) return "Downloads work in the Pagelin app.";
    return this.volume.getVolume({ series: pos.series, label: pos.label });
  }

  /** Asks the host to send their volume over Share, with this computer's Share device id. */
  async askForVolume(): Promise<void> {
    const pos = this.s.hostPos;
    if (!pos) return;
    const label = pos.label || String(pos.chapter + 1);
    const device = (await this.volume?.shareId().catch(() => null)) ?? null;
    const name = this.hostName();
    if (!device) return this.patch({ want: { status: "noshare", label, name } });
    if (this.sendWant({ series: pos.series, label: pos.label, chapter: pos.chapter }, device))
      this.patch({ want: { status: "asked", label, name } });
  }

  /** The host's "Send it": finds the file and the asking computer, sends, and answers how it went. */
  async answerWant(w: Want): Promise<WantReply> {
    this.patch({ wants: this.s.wants.filter((x) => x.from !== w.from) });
    const status = this.volume ? await this.volume.sendWant(w, this.s.hostPos?.series ?? null) : "missing";
    this.replyWant(w.from, w.id, status);
    return status;
  }

  /** Stream signalling from another reader. */
  onRtc(fn: (from: string, sig: unknown) => void): () => void {
    return this.onFrame((f) => {
      if (f.t === "rtc" && typeof f.from === "string" && f.from) fn(f.from, f.sig);
    });
  }

  /** Adds my shape on the page at once, and sends it. */
  addMark(key: string, shape: Shape) {
    const page = this.s.marks[key] ?? [];
    this.patch({ marks: { ...this.s.marks, [key]: [...page.filter((x) => x.id !== shape.id), shape] } });
    return this.send({ t: "mark", key, shape });
  }
  /** Takes back my last shape on the page. */
  undoMark(key: string) {
    const undo = undoLast(this.s.marks[key] ?? [], key, this.s.room?.you ?? "");
    if (!undo) return false;
    this.patch({ marks: { ...this.s.marks, [key]: undo.shapes } });
    return this.send(undo.frame);
  }
  /** Clears my shapes on the page; the host's `all` clears everyone's. */
  clearMarks(key: string, all = false) {
    const c = clearPage(this.s.marks[key] ?? [], key, this.s.room?.you ?? "", all);
    this.patch({ marks: { ...this.s.marks, [key]: c.shapes } });
    return this.send(c.frame);
  }
  ping = (key: string, x: number, y: number, color: string) => this.send({ t: "ping", key, x, y, color });
}

let shared: RoomClient | null = null;
// A fresh run (the tests) finds no client: the old one lets go of its socket and timers.
moduleState(() => {
  shared?.disconnect();
  shared = null;
});

/** The front end's one room client. */
export function roomClient(): RoomClient {
  if (!shared) {
    shared = new RoomClient({
      url: togetherUrl,
      token: accountToken,
      openSocket: (url) => new WebSocket(url),
      now: () => Date.now(),
    });
    noteRoomClientMade();
  }
  return shared;
}
