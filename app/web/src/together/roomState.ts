// What the room client knows of the room, and how each frame of the room service changes it. Timers (pings,
// the "slow" notice, leave messages) are the client's; everything here is a pure step.
import { num, numOrNull, str } from "../store/narrow";
import { isRecord } from "../store/storage";
import {
  chatOf,
  chatsOf,
  haveOf,
  id,
  ids,
  layoutOf,
  marksOf,
  membersOf,
  modeOf,
  positionOf,
  queueOf,
  shapeOf,
  shapesOf,
  suggestionsOf,
  wantOf,
  type ChatMessage,
  type HostPosition,
  type Member,
  type QueueItem,
  type RoomLayout,
  type RoomMode,
  type Shape,
  type Suggestion,
  type Want,
} from "./records";

export type RoomStatus = "idle" | "connecting" | "live";

export interface Room {
  code: string;
  you: string;
  host: string;
  size: number;
  members: Member[];
}

export interface Ping {
  id: string;
  key: string;
  x: number;
  y: number;
  color: string;
}

/** This reader's own request for the volume. */
export interface OwnWant {
  status: string;
  label: string;
  name: string;
}

export interface RoomState {
  status: RoomStatus;
  error: string;
  room: Room | null;
  chat: ChatMessage[];
  hostPos: HostPosition | null;
  following: boolean;
  missing: string;
  mode: RoomMode;
  secs: number;
  layout: RoomLayout;
  ready: string[];
  away: string[];
  /** Epoch ms of the next timed turn. */
  deadline: number | null;
  marks: Record<string, Shape[]>;
  pings: Ping[];
  queue: QueueItem[];
  suggestions: Suggestion[];
  next: { series: string; label: string } | null;
  lobby: boolean;
  locked: boolean;
  isPublic: boolean;
  stream: boolean;
  chatOn: boolean;
  drawOn: boolean;
  noChat: string[];
  noDraw: string[];
  owner: string;
  startedAt: number;
  /** The code that asked for a password. */
  needPassword: string;
  wants: Want[];
  want: OwnWant | null;
  chatSlow: boolean;
}

export const CHAT_KEPT = 60;
export const WANTS_KEPT = 6;

export const idleRoomState = (): RoomState => ({
  status: "idle",
  error: "",
  room: null,
  chat: [],
  hostPos: null,
  following: true,
  missing: "",
  mode: "free",
  secs: 30,
  layout: "",
  ready: [],
  away: [],
  deadline: null,
  marks: {},
  pings: [],
  queue: [],
  suggestions: [],
  next: null,
  lobby: false,
  locked: false,
  isPublic: false,
  stream: false,
  chatOn: true,
  drawOn: true,
  noChat: [],
  noDraw: [],
  owner: "",
  startedAt: 0,
  needPassword: "",
  wants: [],
  want: null,
  chatSlow: false,
});

/** The room's fields dropped, keeping what the connection and the form own. */
export const withoutRoom = (s: RoomState): RoomState => ({
  ...idleRoomState(),
  status: s.status,
  error: s.error,
  needPassword: s.needPassword,
});

export const keepLast = <T>(items: T[], n: number) => (items.length > n ? items.slice(items.length - n) : items);

export const appendChat = (chat: ChatMessage[], m: ChatMessage) => keepLast([...chat, m], CHAT_KEPT);

const nextOf = (v: unknown) =>
  isRecord(v) && (str(v.series) || str(v.label)) ? { series: str(v.series), label: str(v.label) } : null;
const timerOf = (v: unknown, now: number) => {
  const left = numOrNull(v);
  return left === null ? null : now + Math.max(0, left);
};

/** The whole room, from its `room` frame. */
export function takeRoom(s: RoomState, f: Record<string, unknown>, now: number): RoomState {
  const members = membersOf(f.members, now);
  return {
    ...s,
    status: "live",
    error: "",
    needPassword: "",
    room: { code: str(f.code), you: id(f.you), host: id(f.host), size: num(f.size), members },
    chat: keepLast(chatsOf(f.chat), CHAT_KEPT),
    hostPos: positionOf(f.pos),
    mode: modeOf(f.mode) ?? "free",
    secs: num(f.secs, 30) > 0 ? num(f.secs, 30) : 30,
    layout: layoutOf(f.layout),
    ready: ids(f.ready),
    away: ids(f.away),
    deadline: timerOf(f.timer, now),
    marks: marksOf(f.marks),
    queue: queueOf(f.queue),
    startedAt: now - Math.max(0, num(f.age)),
    owner: id(f.owner),
    chatOn: f.chatOn !== false,
    drawOn: f.drawOn !== false,
    noChat: ids(f.noChat),
    noDraw: ids(f.noDraw),
    suggestions: suggestionsOf(f.suggestions),
    isPublic: f.public === true,
    stream: f.stream === true,
    lobby: f.lobby === true,
    next: nextOf(f.next),
    locked: f.locked === true,
  };
}

/** One frame's change to a live room (`room` and `error` are the client's). Unknown frames change nothing. */
export function applyFrame(s: RoomState, f: Record<string, unknown>, now: number): RoomState {
  const room = s.room;
  switch (f.t) {
    case "members":
      if (!room) return s;
      return { ...s, room: { ...room, members: membersOf(f.members, now), host: id(f.host) || room.host } };
    case "have": {
      const who = id(f.id);
      const have = haveOf(f.state, f.progress);
      if (!room || !who || !have) return s;
      return { ...s, room: { ...room, members: room.members.map((m) => (m.id === who ? { ...m, have } : m)) } };
    }
    case "queue":
      return { ...s, queue: queueOf(f.items) };
    case "suggestions":
      return { ...s, suggestions: suggestionsOf(f.items) };
    case "pos": {
      const pos = positionOf(f);
      return pos ? { ...s, hostPos: pos } : s;
    }
    case "mode": {
      const mode = modeOf(f.mode);
      const secs = num(f.secs, 0);
      return { ...s, mode: mode ?? s.mode, secs: secs > 0 ? secs : s.secs };
    }
    case "layout":
      return { ...s, layout: layoutOf(f.layout) };
    case "next":
      return { ...s, next: nextOf(f) };
    case "ready":
      return { ...s, ready: ids(f.ids) };
    case "away":
      return { ...s, away: ids(f.ids) };
    case "timer":
      return { ...s, deadline: timerOf(f.left, now) };
    case "mark": {
      const key = str(f.key);
      const shape = shapeOf(f.shape);
      if (!key || !shape) return s;
      const page = s.marks[key] ?? [];
      const at = page.findIndex((x) => x.id === shape.id);
      const shapes = at < 0 ? [...page, shape] : page.map((x, i) => (i === at ? shape : x));
      return { ...s, marks: { ...s.marks, [key]: shapes } };
    }
    case "marks": {
      const key = str(f.key);
      return key ? { ...s, marks: { ...s.marks, [key]: shapesOf(f.shapes) } } : s;
    }
    case "chat": {
      const m = chatOf(f);
      return m ? { ...s, chat: appendChat(s.chat, m) } : s;
    }
    case "chat_on":
      return { ...s, chatOn: f.on === true };
    case "draw_on":
      return { ...s, drawOn: f.on === true };
    case "public":
      return { ...s, isPublic: f.on === true };
    case "stream":
      return { ...s, stream: f.on === true };
    case "locked":
      return { ...s, locked: f.on === true };
    case "lobby": {
      const on = f.on === true;
      // Leaving the lobby takes every reader to the host's page.
      return { ...s, lobby: on, following: on ? s.following : true };
    }
    case "restrict":
      return { ...s, noChat: ids(f.noChat), noDraw: ids(f.noDraw) };
    case "want": {
      const w = wantOf(f);
      if (!w) return s;
      return { ...s, wants: keepLast([...s.wants.filter((x) => x.from !== w.from), w], WANTS_KEPT) };
    }
    case "want_reply":
      return { ...s, want: { status: str(f.status), label: s.want?.label ?? "", name: str(f.name) } };
    default:
      return s;
  }
}
