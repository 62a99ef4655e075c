// Drawings and pings on a room's page: the tools, colours and stamps, strokes measured in screen pixels and
// kept or dropped by their size, shapes normalised to the page box, and the check every received shape
// passes before it is drawn.

import type { Shape, ShapeKind } from "./records";

export type { Shape, ShapeKind };
export type Tool = ShapeKind | "ping";
export type Point = [number, number];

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
export const TWO_POINT: readonly ShapeKind[] = ["arrow", "ellipse", "rect"];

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
    return {
      id: shapeId(o.now),
      kind: this.kind,
      color: o.color,
      pts: this.pts.map((p) => normalise(p, o.box)),
      text: this.kind === "stamp" ? (o.text ?? STAMPS[0]) : "",
      span: o.spread ? 2 : 1,
      by: o.by,
    };
  }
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

type DrawFrame = { t: "unmark"; key: string; id: string } | { t: "clear"; key: string; all: boolean };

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
