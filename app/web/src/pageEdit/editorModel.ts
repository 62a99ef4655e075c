// The page editor's working copy and every change made to it, as plain functions over tile lists. Nothing
// here touches the disk: Save sends the keep list built at the end.
import type { Crop, EditorPage, PageEditInfo, PageEditKeep, PageHalf } from "../api/pageEdit";
import { readText, writeText } from "../store/storage";

export interface EditorTile {
  id: number;
  src: number;
  rotate: number;
  deleted: boolean;
  half?: PageHalf;
  crop?: Crop;
  ch: number;
}

export interface EditorChapter {
  label: string;
  file: string;
  readerIndex: number;
  orig: number;
  isNew: boolean;
}

export interface WorkingCopy {
  tiles: EditorTile[];
  chapters: EditorChapter[];
}

export type Selection = ReadonlySet<number>;

export function buildWorking(info: PageEditInfo): WorkingCopy {
  const pages = [...info.pages].sort((a, b) => a.id - b.id);
  const tiles = pages.map((p) => ({ id: p.id, src: p.id, rotate: 0, deleted: false, ch: p.chapter }));
  const chapters = info.chapters.map((label, i) => ({
    label,
    file: info.chapterFiles[i] || label,
    readerIndex: pages.find((p) => p.chapter === i)?.chapterIndex ?? 0,
    orig: i,
    isNew: false,
  }));
  return { tiles, chapters };
}

export function isDirty(w: WorkingCopy, pages: readonly EditorPage[]): boolean {
  if (w.chapters.some((c) => c.isNew)) return true;
  return w.tiles.some(
    (t, i) =>
      i !== t.id ||
      t.rotate !== 0 ||
      t.deleted ||
      !!t.half ||
      !!t.crop ||
      w.chapters[t.ch]?.orig !== pages[t.src]?.chapter,
  );
}

export function keepList(w: WorkingCopy): PageEditKeep[] {
  const kept = w.tiles.map((t, pos) => ({ t, pos })).filter(({ t }) => !t.deleted);
  kept.sort((a, b) => a.t.ch - b.t.ch || a.pos - b.pos);
  return kept.map(({ t }) => {
    const c = w.chapters[t.ch];
    const k: PageEditKeep = { id: t.src, rotate: t.rotate };
    if (c?.isNew) k.newVolume = c.label;
    else k.chapter = c?.readerIndex ?? 0;
    if (t.half) k.half = t.half;
    if (t.crop) k.crop = t.crop;
    return k;
  });
}

/** List position → page number from 1, counting tiles that are not deleted; deleted tiles get none. */
export function pageNumbers(tiles: readonly EditorTile[]): (number | null)[] {
  let n = 0;
  return tiles.map((t) => (t.deleted ? null : ++n));
}

export const isSpread = (p: EditorPage | undefined) => !!p && p.width > 0 && p.width > 1.15 * p.height;

/**
 * Takes the moved tiles out in list order and puts them back, in that order, at `gap`, counted in tiles that
 * were not moved and stood before it; with `ch` every moved tile goes into that chapter.
 */
export function moveTiles(tiles: readonly EditorTile[], moved: Selection, gap: number, ch?: number): EditorTile[] {
  const taken = tiles.filter((t) => moved.has(t.id)).map((t) => (ch === undefined ? t : { ...t, ch }));
  const rest = tiles.filter((t) => !moved.has(t.id));
  const at = Math.max(0, Math.min(gap, rest.length));
  return [...rest.slice(0, at), ...taken, ...rest.slice(at)];
}

export const makeCover = (tiles: readonly EditorTile[], sel: Selection) => moveTiles(tiles, sel, 0, 0);

export function moveToEnd(w: WorkingCopy, sel: Selection): EditorTile[] {
  return moveTiles(w.tiles, sel, w.tiles.length, w.chapters.length - 1);
}

/** The gap right after the last unselected tile of chapter `k` or lower; the front without one. */
export function moveToChapter(tiles: readonly EditorTile[], sel: Selection, k: number): EditorTile[] {
  const rest = tiles.filter((t) => !sel.has(t.id));
  let gap = 0;
  rest.forEach((t, i) => {
    if (t.ch <= k) gap = i + 1;
  });
  return moveTiles(tiles, sel, gap, k);
}

export interface TileBox {
  id: number;
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export const DROP_SLACK = 6;

/**
 * Where a drag drops: among the tiles whose box, grown by 6 pixels up and down, holds the pointer's height,
 * the one whose centre is horizontally nearest; before it when the pointer is left of its centre.
 */
export function dropTarget(boxes: readonly TileBox[], x: number, y: number): { id: number; after: boolean } | null {
  let best: TileBox | null = null;
  let bestDist = Infinity;
  for (const b of boxes) {
    if (y < b.top - DROP_SLACK || y > b.bottom + DROP_SLACK) continue;
    const d = Math.abs(x - (b.left + b.right) / 2);
    if (d < bestDist) {
      best = b;
      bestDist = d;
    }
  }
  if (!best) return null;
  return { id: best.id, after: x >= (best.left + best.right) / 2 };
}

/** A drop next to a tile as a gap among the tiles that are not moved, and the chapter it goes into. */
export function dropGap(
  tiles: readonly EditorTile[],
  moved: Selection,
  target: { id: number; after: boolean },
): { gap: number; ch: number } | null {
  const at = tiles.findIndex((t) => t.id === target.id);
  if (at < 0) return null;
  const end = target.after ? at + 1 : at;
  const gap = tiles.slice(0, end).filter((t) => !moved.has(t.id)).length;
  return { gap, ch: tiles[at].ch };
}

/** The selected tiles' positions refilled in reverse; each position keeps the chapter that stood there. */
export function reverseSelected(tiles: readonly EditorTile[], sel: Selection): EditorTile[] {
  const positions = tiles.flatMap((t, i) => (sel.has(t.id) ? [i] : []));
  const out = [...tiles];
  positions.forEach((pos, k) => {
    const from = tiles[positions[positions.length - 1 - k]];
    out[pos] = { ...from, ch: tiles[pos].ch };
  });
  return out;
}

export const turn = (rotate: number, delta: number) => (((rotate + delta) % 360) + 360) % 360;

export function rotateSelected(tiles: readonly EditorTile[], sel: Selection, delta: number): EditorTile[] {
  return tiles.map((t) => (sel.has(t.id) ? { ...t, rotate: turn(t.rotate, delta) } : t));
}

/** Restores when every selected tile is deleted already, else deletes them all. */
export function allDeleted(tiles: readonly EditorTile[], sel: Selection): boolean {
  const chosen = tiles.filter((t) => sel.has(t.id));
  return chosen.length > 0 && chosen.every((t) => t.deleted);
}

export function toggleDeleted(tiles: readonly EditorTile[], sel: Selection): EditorTile[] {
  const restore = allDeleted(tiles, sel);
  return tiles.map((t) => (sel.has(t.id) ? { ...t, deleted: !restore } : t));
}

export function setCrop(tiles: readonly EditorTile[], ids: Selection, crop: Crop | undefined): EditorTile[] {
  return tiles.map((t) => {
    if (!ids.has(t.id)) return t;
    const next = { ...t };
    if (crop) next.crop = crop;
    else delete next.crop;
    return next;
  });
}

// The half order: right half first unless "0" is stored.
export const SPLIT_RTL_KEY = "pagelin.pages.splitRtl";
export const readSplitRtl = () => readText(SPLIT_RTL_KEY) !== "0";
export const writeSplitRtl = (rtl: boolean) => writeText(SPLIT_RTL_KEY, rtl ? "1" : "0");

export function halvesOf(t: EditorTile, pageCount: number, rtl: boolean): EditorTile[] {
  const half = (side: PageHalf): EditorTile => ({
    id: pageCount + 2 * t.src + (side === "left" ? 0 : 1),
    src: t.src,
    rotate: t.rotate,
    deleted: false,
    half: side,
    ch: t.ch,
  });
  return rtl ? [half("right"), half("left")] : [half("left"), half("right")];
}

/** Splits the tiles `which` picks in place; answers the new list and the ids of the new halves. */
export function splitTiles(
  tiles: readonly EditorTile[],
  which: (t: EditorTile) => boolean,
  pageCount: number,
  rtl: boolean,
): { tiles: EditorTile[]; halves: number[] } {
  const halves: number[] = [];
  const out = tiles.flatMap((t) => {
    if (!which(t)) return [t];
    const two = halvesOf(t, pageCount, rtl);
    halves.push(...two.map((h) => h.id));
    return two;
  });
  return { tiles: out, halves };
}

export const splittable = (t: EditorTile) => !t.half && !t.deleted;

/** Each page with a selected half becomes one whole, plain tile where its first half stood. */
export function joinHalves(tiles: readonly EditorTile[], sel: Selection): { tiles: EditorTile[]; joined: number[] } {
  const pagesToJoin = new Set(tiles.filter((t) => t.half && sel.has(t.id)).map((t) => t.src));
  const seen = new Set<number>();
  const joined: number[] = [];
  const out: EditorTile[] = [];
  for (const t of tiles) {
    if (!t.half || !pagesToJoin.has(t.src)) {
      out.push(t);
      continue;
    }
    if (seen.has(t.src)) continue;
    seen.add(t.src);
    joined.push(t.src);
    out.push({ id: t.src, src: t.src, rotate: 0, deleted: false, ch: t.ch });
  }
  return { tiles: out, joined };
}

function nextName(name: string): string {
  const m = /\d+(?!.*\d)/.exec(name);
  if (!m) return `${name} - part 2`;
  const end = m.index + m[0].length;
  return `${name.slice(0, end)}a${name.slice(end)}`;
}

/** A new volume's name from its source chapter's file, stepped on while a chapter already has it. */
export function proposeVolumeName(file: string, labels: readonly string[]): string {
  const taken = new Set(labels);
  let name = nextName(file);
  while (taken.has(name)) name = nextName(name);
  return name;
}

/** The first selected tile in list order that is not deleted: where a new volume starts. */
export function splitPoint(tiles: readonly EditorTile[], sel: Selection): number {
  return tiles.findIndex((t) => sel.has(t.id) && !t.deleted);
}

/** A new chapter right after the split point's chapter, taking that chapter's tiles from the split point on. */
export function newVolumeFrom(w: WorkingCopy, at: number, name: string): WorkingCopy {
  const c = w.tiles[at].ch;
  const chapters = [...w.chapters];
  chapters.splice(c + 1, 0, { label: name, file: name, readerIndex: 0, orig: -1, isNew: true });
  const tiles = w.tiles.map((t, i) => {
    if (t.ch > c) return { ...t, ch: t.ch + 1 };
    if (t.ch === c && i >= at) return { ...t, ch: c + 1 };
    return t;
  });
  return { tiles, chapters };
}

/** Labels of chapters that were there before and keep no tile (only said with more than one chapter). */
export function emptiedChapters(w: WorkingCopy): string[] {
  if (w.chapters.length < 2) return [];
  const used = new Set(w.tiles.filter((t) => !t.deleted).map((t) => t.ch));
  return w.chapters.filter((c, i) => !c.isNew && !used.has(i)).map((c) => c.label);
}

export const MIN_CROP_KEEP = 0.03;

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

/**
 * A pointer offset from the drawn page's centre, turned back by the tile's rotation, as fractions of the
 * unrotated page (w × h as drawn before turning).
 */
export function pagePoint(dx: number, dy: number, rotate: number, w: number, h: number): [number, number] {
  const a = (-turn(rotate, 0) * Math.PI) / 180;
  const cos = Math.round(Math.cos(a) * 1e9) / 1e9;
  const sin = Math.round(Math.sin(a) * 1e9) / 1e9;
  const ux = dx * cos - dy * sin;
  const uy = dx * sin + dy * cos;
  return [clamp01(ux / w + 0.5), clamp01(uy / h + 0.5)];
}

/** The crop kept by a drag between two page points; none when it keeps a sliver (a click, for one). */
export function cropFromPoints(a: [number, number], b: [number, number]): Crop | undefined {
  const [x0, x1] = [Math.min(a[0], b[0]), Math.max(a[0], b[0])];
  const [y0, y1] = [Math.min(a[1], b[1]), Math.max(a[1], b[1])];
  if (x1 - x0 < MIN_CROP_KEEP || y1 - y0 < MIN_CROP_KEEP) return undefined;
  return [x0, y0, 1 - x1, 1 - y1];
}

/** A trim answer as a crop: kept only when some value is above 0.001. */
export function trimCrop(q: readonly (number | null)[] | undefined): Crop | undefined {
  if (!q || q.length !== 4) return undefined;
  const v = q.map((n) => (typeof n === "number" && Number.isFinite(n) ? n : 0)) as Crop;
  return v.some((n) => n > 0.001) ? v : undefined;
}

/** Tiles from the anchor to the clicked tile, both included, in list order. */
export function runBetween(tiles: readonly EditorTile[], anchor: number, clicked: number): number[] {
  const a = tiles.findIndex((t) => t.id === anchor);
  const b = tiles.findIndex((t) => t.id === clicked);
  if (a < 0 || b < 0) return [clicked];
  const [lo, hi] = a < b ? [a, b] : [b, a];
  return tiles.slice(lo, hi + 1).map((t) => t.id);
}
