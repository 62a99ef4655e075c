// Drawings and pings on a room's page: the tools, colours and stamps, strokes measured in screen pixels and
// kept or dropped by their size, shapes normalised to the page box, and the check every received shape
// passes before it is drawn.

export type ShapeKind = "pen" | "marker" | "arrow" | "ellipse" | "rect" | "stamp";
export type Tool = ShapeKind | "ping";
export type Point = [number, number];

export interface Shape {
  id: string;
  kind: ShapeKind;
  color: string;
  pts: Point[];
  text?: string;
  /** 2 when drawn across a two-page spread. */
  span?: number;
  by: string;
}

export interface Ping {
  key: string;
  x: number;
  y: number;
  color: string;
}

export const TOOLS: { tool: Tool; label: string }[] = [
  { tool: "pen", label: "Pen" },
  { tool: "marker", label: "Highlighter" },
  { tool: "arrow", label: "Arrow" },
  { tool: "ellipse", label: "Circle" },
  { tool: "rect", label: "Box" },
  { tool: "stamp", label: "Stamp" },
  { tool: "ping", label: "Ping" },
];

export const COLORS = ["#ff4d4f", "#ffb020", "#2fd07c", "#3fa7ff", "#b37bff", "#f5f5f5"] as const;
const READER_COLORS = ["#ff4d4f", "#3fa7ff", "#2fd07c", "#ffb020", "#b37bff", "#ff6fb5", "#22d3d3", "#f5f5f5"] as const;
export const STAMPS = ["❗", "❓", "❤️", "😂", "👀", "⭐"] as const;

export const PING_MS = 1600;
export const STEP_PX = 2.5;
export const MAX_POINTS = 600;
const KEEP_PX = 5;
const FREEHAND: readonly ShapeKind[] = ["pen", "marker"];
const TWO_POINT: readonly ShapeKind[] = ["arrow", "ellipse", "rect"];
const KINDS: readonly ShapeKind[] = [...FREEHAND, ...TWO_POINT, "stamp"];

/** A reader's default colour, picked by a 32-bit hash of the member id so everyone sees the same one. */
export function readerColor(memberId: string): string {
  let h = 0;
  for (let i = 0; i < memberId.length; i++) h = (Math.imul(h, 31) + memberId.charCodeAt(i)) >>> 0;
  return READER_COLORS[h % READER_COLORS.length];
}

export const round4 = (n: number) => Math.round(n * 10_000) / 10_000;

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** A screen point as a fraction of the box, inside 0…1 and rounded to 4 decimals. */
export function normalise(p: Point, box: Box): Point {
  const f = (v: number, start: number, size: number) =>
    round4(Math.min(1, Math.max(0, size > 0 ? (v - start) / size : 0)));
  return [f(p[0], box.left, box.width), f(p[1], box.top, box.height)];
}

const BASE36 = "0123456789abcdefghijklmnopqrstuvwxyz";

/** 8 random base-36 characters followed by the last 4 base-36 digits of the time. */
export function shapeId(now = Date.now()): string {
  const bytes = crypto.getRandomValues(new Uint8Array(8));
  let id = "";
  for (const b of bytes) id += BASE36[b % 36];
  return id + now.toString(36).slice(-4).padStart(4, "0");
}

const apart = (a: Point, b: Point) => Math.hypot(a[0] - b[0], a[1] - b[1]);

/** A shape being drawn, in screen pixels until it is finished. */
export class Stroke {
  readonly pts: Point[];

  constructor(
    readonly kind: ShapeKind,
    start: Point,
  ) {
    this.pts = [start];
  }

  /** Follows the pointer: freehand strokes add a point per 2.5 px moved (600 at most); two-point shapes move
   *  their end. Answers whether the drawing changed. */
  move(p: Point): boolean {
    if (TWO_POINT.includes(this.kind)) {
      this.pts[1] = p;
      return true;
    }
    if (!FREEHAND.includes(this.kind) || this.pts.length >= MAX_POINTS) return false;
    if (apart(p, this.pts[this.pts.length - 1]) < STEP_PX) return false;
    this.pts.push(p);
    return true;
  }

  /** Whether the stroke is big enough to keep: a click or a tiny wiggle is not a drawing. */
  keep(): boolean {
    const first = this.pts[0];
    const last = this.pts[this.pts.length - 1];
    if (this.kind === "stamp") return true;
    if (TWO_POINT.includes(this.kind)) return this.pts.length === 2 && apart(first, last) > KEEP_PX;
    return this.pts.length >= 2 && (apart(first, last) > KEEP_PX || this.pts.length > 3);
  }

  /** The finished shape, with its points normalised to the page box. */
  shape(o: { box: Box; color: string; by: string; spread: boolean; text?: string; now?: number }): Shape {
    const shape: Shape = {
      id: shapeId(o.now),
      kind: this.kind,
      color: o.color,
      pts: this.pts.map((p) => normalise(p, o.box)),
      by: o.by,
    };
    if (this.kind === "stamp") shape.text = o.text ?? STAMPS[0];
    if (o.spread) shape.span = 2;
    return shape;
  }
}

const isFraction = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v >= 0 && v <= 1;
const COLOR = /^#[0-9a-f]{6}$/i;

/** A shape from the room, or null when it is not one this reader can draw safely: an unknown kind, a
 *  point outside the page or not a number, the wrong number of points, or a colour that is not one. */
export function readShape(raw: unknown): Shape | null {
  if (!raw || typeof raw !== "object") return null;
  const r = raw as Record<string, unknown>;
  const kind = r.kind as ShapeKind;
  if (!KINDS.includes(kind) || typeof r.id !== "string" || !r.id || r.id.length > 64) return null;
  if (typeof r.color !== "string" || !COLOR.test(r.color) || !Array.isArray(r.pts)) return null;
  const n = r.pts.length;
  const fits = kind === "stamp" ? n === 1 : TWO_POINT.includes(kind) ? n === 2 : n >= 1 && n <= MAX_POINTS;
  if (!fits) return null;
  const pts: Point[] = [];
  for (const p of r.pts) {
    if (!Array.isArray(p) || p.length !== 2 || !isFraction(p[0]) || !isFraction(p[1])) return null;
    pts.push([p[0], p[1]]);
  }
  const shape: Shape = { id: r.id, kind, color: r.color, pts, by: typeof r.by === "string" ? r.by : "" };
  if (kind === "stamp") shape.text = typeof r.text === "string" && r.text.length <= 16 ? r.text : STAMPS[0];
  if (r.span === 2) shape.span = 2;
  return shape;
}

/** A ping from the room, or null when its point is off the page. */
export function readPing(raw: unknown): Ping | null {
  if (!raw || typeof raw !== "object") return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.key !== "string" || !isFraction(r.x) || !isFraction(r.y)) return null;
  const color = typeof r.color === "string" && COLOR.test(r.color) ? r.color : COLORS[0];
  return { key: r.key, x: r.x, y: r.y, color };
}

/** A page's shapes after `mark`: the shape with the same id is replaced, else it is added. */
export function withShape(shapes: readonly Shape[], shape: Shape): Shape[] {
  const at = shapes.findIndex((s) => s.id === shape.id);
  return at < 0 ? [...shapes, shape] : shapes.map((s, i) => (i === at ? shape : s));
}

/** The id "Undo my last mark" takes back: this reader's newest shape on the page. */
export function lastOwnShape(shapes: readonly Shape[], you: string): string | null {
  for (let i = shapes.length - 1; i >= 0; i--) if (shapes[i].by === you) return shapes[i].id;
  return null;
}

/** Whether this reader may draw: the host always, others while drawing is on and they are not barred. */
export function mayDraw(r: { you: string; host: string; drawOn: boolean; noDraw: readonly string[] }): boolean {
  return r.you === r.host || (r.drawOn && !r.noDraw.includes(r.you));
}

/** The page key marks and pings belong to: "<label or chapter index>#<page index>". */
export const pageKey = (p: { chapter: number; label?: string | null; page: number }) =>
  `${p.label || p.chapter}#${p.page}`;

export type DrawFrame =
  | { t: "mark"; key: string; shape: Shape }
  | { t: "unmark"; key: string; id: string }
  | { t: "clear"; key: string; all: boolean }
  | { t: "ping"; key: string; x: number; y: number; color: string };

/** "Undo my last mark": the frame to send and the page's shapes without it, or null with nothing to undo. */
export function undoLast(
  shapes: readonly Shape[],
  key: string,
  you: string,
): { frame: DrawFrame; shapes: Shape[] } | null {
  const id = lastOwnShape(shapes, you);
  if (!id) return null;
  return { frame: { t: "unmark", key, id }, shapes: shapes.filter((s) => s.id !== id) };
}

/** "Clear my marks on this page", or with `all` the host's "Clear all". */
export function clearPage(
  shapes: readonly Shape[],
  key: string,
  you: string,
  all: boolean,
): { frame: DrawFrame; shapes: Shape[] } {
  return { frame: { t: "clear", key, all }, shapes: all ? [] : shapes.filter((s) => s.by !== you) };
}
