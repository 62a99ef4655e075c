// The records a room is made of, read leniently from the room service's frames: a field of the wrong type
// reads as its empty value, and an entry without an id is dropped.
import { num, numOrNull, str } from "../store/narrow";
import { isRecord } from "../store/storage";

export type CopyState = "ready" | "downloading" | "missing";
export interface Have {
  state: CopyState;
  /** 0..1 while downloading, else null. */
  progress: number | null;
}

export interface Member {
  id: string;
  name: string;
  avatar: string;
  /** The public profile's user name, or empty. */
  user: string;
  /** Milliseconds spent in the room, as the service counted them. */
  here: number;
  have: Have | null;
  /** When this reader came in: now − here. */
  since: number;
}

export interface ChatMessage {
  id: string;
  from: string;
  name: string;
  text: string;
  page: number | null;
  /** A local "joined" or "left" line. */
  system?: boolean;
}

export interface Position {
  series: string;
  chapter: number;
  label: string;
  page: number;
}
export interface HostPosition extends Position {
  by: string;
}

export type ShapeKind = "pen" | "marker" | "arrow" | "ellipse" | "rect" | "stamp";
export interface Shape {
  id: string;
  kind: ShapeKind;
  color: string;
  pts: [number, number][];
  text: string;
  span: number;
  by: string;
}

export interface QueueItem {
  id: string;
  series: string;
  volume: number | null;
  chapter: number | null;
  label: string;
}
export interface Suggestion extends QueueItem {
  by: string;
  name: string;
  votes: string[];
}

export interface WantItem {
  series: string;
  label: string;
  chapter: number | null;
}
/** A reader's request to the host for the volume. */
export interface Want {
  from: string;
  id: string;
  name: string;
  item: WantItem;
  device: string;
}

export type RoomMode = "free" | "ready" | "timed";
export type RoomLayout = "" | "single" | "double";

/** Member ids may come as numbers; both read as text. */
export const id = (v: unknown) =>
  typeof v === "string" ? v : typeof v === "number" && Number.isFinite(v) ? String(v) : "";
export const ids = (v: unknown): string[] => (Array.isArray(v) ? v.map(id).filter(Boolean) : []);
const list = <T>(v: unknown, read: (x: unknown) => T | null): T[] =>
  Array.isArray(v) ? v.map(read).filter((x): x is T => x !== null) : [];

const COPY_STATES: CopyState[] = ["ready", "downloading", "missing"];
export function haveOf(state: unknown, progress: unknown): Have | null {
  const s = COPY_STATES.find((c) => c === state);
  if (!s) return null;
  const p = numOrNull(progress);
  return { state: s, progress: s === "downloading" && p !== null ? Math.min(1, Math.max(0, p)) : null };
}

export function memberOf(v: unknown, now: number): Member | null {
  if (!isRecord(v) || !id(v.id)) return null;
  const here = Math.max(0, num(v.here));
  const have = isRecord(v.have) ? haveOf(v.have.state, v.have.progress) : haveOf(v.have, null);
  return { id: id(v.id), name: str(v.name), avatar: str(v.avatar), user: str(v.user), here, have, since: now - here };
}
export const membersOf = (v: unknown, now: number) => list(v, (m) => memberOf(m, now));

export function chatOf(v: unknown): ChatMessage | null {
  if (!isRecord(v)) return null;
  return { id: id(v.id), from: id(v.from), name: str(v.name), text: str(v.text), page: numOrNull(v.page) };
}
export const chatsOf = (v: unknown) => list(v, chatOf);

export function positionOf(v: unknown): HostPosition | null {
  if (!isRecord(v)) return null;
  return { series: str(v.series), chapter: num(v.chapter), label: str(v.label), page: num(v.page), by: id(v.by) };
}

const KINDS: ShapeKind[] = ["pen", "marker", "arrow", "ellipse", "rect", "stamp"];
const POINTS_MOST = 600;
const fraction = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v >= 0 && v <= 1;
const COLOR = /^#[0-9a-f]{6}$/i;
/** Drawn only when it is sound: a known kind, its kind's number of points (600 at most), each inside the
 *  page (0…1), and a colour. Another reader's client may send anything. */
export function shapeOf(v: unknown): Shape | null {
  if (!isRecord(v) || !id(v.id) || !Array.isArray(v.pts)) return null;
  const kind = KINDS.find((k) => k === v.kind);
  if (!kind || typeof v.color !== "string" || !COLOR.test(v.color)) return null;
  const n = v.pts.length;
  const two = kind === "arrow" || kind === "ellipse" || kind === "rect";
  if (kind === "stamp" ? n !== 1 : two ? n !== 2 : n < 1 || n > POINTS_MOST) return null;
  const pts: [number, number][] = [];
  for (const p of v.pts as unknown[]) {
    if (!Array.isArray(p) || p.length !== 2 || !fraction(p[0]) || !fraction(p[1])) return null;
    pts.push([p[0], p[1]]);
  }
  const text = kind === "stamp" ? str(v.text).slice(0, 16) : "";
  return { id: id(v.id), kind, color: v.color, pts, text, span: v.span === 2 ? 2 : 1, by: id(v.by) };
}
/** A ping inside the page, or null. */
export function pingOf(v: unknown): { key: string; x: number; y: number; color: string } | null {
  if (!isRecord(v) || !str(v.key) || !fraction(v.x) || !fraction(v.y)) return null;
  return { key: str(v.key), x: v.x, y: v.y, color: typeof v.color === "string" && COLOR.test(v.color) ? v.color : "" };
}
export const shapesOf = (v: unknown) => list(v, shapeOf);
export function marksOf(v: unknown): Record<string, Shape[]> {
  const out: Record<string, Shape[]> = {};
  if (isRecord(v)) for (const [key, shapes] of Object.entries(v)) out[key] = shapesOf(shapes);
  return out;
}

export function queueItemOf(v: unknown): QueueItem | null {
  if (!isRecord(v) || !id(v.id)) return null;
  return {
    id: id(v.id),
    series: str(v.series),
    volume: numOrNull(v.volume),
    chapter: numOrNull(v.chapter),
    label: str(v.label),
  };
}
export const queueOf = (v: unknown) => list(v, queueItemOf);
export function suggestionOf(v: unknown): Suggestion | null {
  const item = queueItemOf(v);
  if (!item || !isRecord(v)) return null;
  return { ...item, by: id(v.by), name: str(v.name), votes: ids(v.votes) };
}
export const suggestionsOf = (v: unknown) => list(v, suggestionOf);

export function wantItemOf(v: unknown): WantItem {
  const r = isRecord(v) ? v : {};
  return { series: str(r.series), label: str(r.label), chapter: numOrNull(r.chapter) };
}
export function wantOf(v: unknown): Want | null {
  if (!isRecord(v) || !id(v.from)) return null;
  return { from: id(v.from), id: id(v.id), name: str(v.name), item: wantItemOf(v.item), device: str(v.device) };
}

export const modeOf = (v: unknown): RoomMode | null => (v === "free" || v === "ready" || v === "timed" ? v : null);
export const layoutOf = (v: unknown): RoomLayout => (v === "single" || v === "double" ? v : "");
