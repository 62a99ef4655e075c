// Lettering of translated bubbles over a displayed page: the page's letter size and leading, the font size
// each family needs for that letter height, and the layout of each bubble: lines shaped to the balloon's
// inside, text fitted into a rectangle of the balloon, or a label over the text on flat art. Pure: text is
// measured through the `Measure` it is given (a canvas in the reader, a stub in tests).
import type { BubbleShape, Rect, TypesetBubble } from "../../api/translate";
import type { SyllableSplit } from "./syllables";

export type { BubbleShape, Rect, TypesetBubble };

export interface TextSize {
  width: number;
  /** The letters' own extent above and below the baseline. */
  ascent: number;
  descent: number;
  /** The font's own ascent and descent, which CSS centres in a line box; 0.8 and 0.2 em when unknown. */
  fontAscent?: number;
  fontDescent?: number;
}

/** Measures `text` in a CSS font shorthand. */
export type Measure = (font: string, text: string) => TextSize;

export const COMIC_FAMILY = '"Comic Sans MS", "Chalkboard SE", "Marker Felt", "Comic Neue", sans-serif';
export const SANS_FAMILY = '"Avenir Next", "Helvetica Neue", Helvetica, sans-serif';
export const CONDENSED_FAMILY =
  '"Avenir Next Condensed", "Arial Narrow", "Helvetica Neue", "Liberation Sans Narrow", sans-serif';

const finite = (n: unknown): n is number => typeof n === "number" && Number.isFinite(n);
const positive = (n: unknown): n is number => finite(n) && n > 0;
const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : 0;
};

// ---- letter size and leading -------------------------------------------------------------------------

export interface PageLettering {
  /** Median letter height (fraction of the page height), 0 when no bubble measured one. */
  inkH: number;
  /** Median leading (line distance over letter height), 1.35 when no bubble has both. */
  leading: number;
}

export function pageLettering(bubbles: readonly TypesetBubble[]): PageLettering {
  const inks = bubbles.map((b) => b.ink_h).filter(positive);
  const ratios = bubbles.filter((b) => positive(b.ink_h) && positive(b.pitch)).map((b) => b.pitch / b.ink_h);
  return { inkH: median(inks), leading: ratios.length ? median(ratios) : 1.35 };
}

/** The bubble's letter height (fraction of the page height) and leading, snapped to the page's. */
export function bubbleLettering(b: TypesetBubble, page: PageLettering): { letterH: number; leading: number } {
  const m = page.inkH;
  let letterH = positive(b.ink_h) ? b.ink_h : m > 0 ? m : 0.75 * (positive(b.line_h) ? b.line_h : 0);
  if (m > 0 && Math.abs(letterH - m) <= 0.2 * m) letterH = m;
  const r = page.leading;
  let leading = positive(b.ink_h) && positive(b.pitch) ? b.pitch / b.ink_h : r;
  if (Math.abs(leading - r) <= 0.15 * r) leading = r;
  return { letterH, leading: Math.min(1.75, Math.max(1.15, leading)) };
}

// ---- ink-per-em ratios ---------------------------------------------------------------------------------

const ratios = new Map<string, number>();
const RATIO_CACHE_LIMIT = 500;

export const fontOf = (weight: number, size: number, family: string) => `${weight} ${size}px ${family}`;

/** Letter height per em of a family in a weight: capitals' sample when `caps`, else the original's letters. */
export function inkRatio(measure: Measure, family: string, weight: number, caps: boolean, original: string): number {
  const w = weight > 0 ? weight : 700;
  const letters = [...original].filter((c) => /\p{L}/u.test(c)).join("");
  const sample = caps ? "HAMBURGEFONTSIV" : letters || "Hamburgefontsiv";
  const key = `${family}|${w}|${sample}`;
  const hit = ratios.get(key);
  if (hit !== undefined) return hit;
  const m = measure(fontOf(w, 100, family), sample);
  let ratio = (m.ascent + m.descent) / 100;
  if (!(ratio > 0.3 && ratio < 1.5)) ratio = caps ? 0.72 : 0.95;
  if (ratios.size >= RATIO_CACHE_LIMIT) ratios.clear();
  ratios.set(key, ratio);
  return ratio;
}

export const ratioCacheSize = () => ratios.size;

// ---- words ---------------------------------------------------------------------------------------------

/** Pieces of the text and what joins each to the one before: a space, nothing (a character break) or a
 *  hyphenation point (drawn as "-" only when a line ends there). */
interface Pieces {
  text: string[];
  join: ("space" | "char" | "hyphen")[];
}

const CHARACTER_BREAKS = /^(ja|zh)\b/i;

function piecesOf(text: string, lang: string, split: SyllableSplit | null): Pieces {
  const words = text.split(/\s+/).filter(Boolean);
  const out: Pieces = { text: [], join: [] };
  const perChar = CHARACTER_BREAKS.test(lang);
  for (const word of words) {
    const parts = perChar ? Array.from(word) : split ? split(word) : [word];
    parts.forEach((p, i) => {
      out.text.push(p);
      out.join.push(i === 0 ? "space" : perChar ? "char" : "hyphen");
    });
  }
  return out;
}

/** The text of pieces [i, j), with "-" when a hyphenation point ends it. */
function lineText(p: Pieces, i: number, j: number): string {
  let s = "";
  for (let k = i; k < j; k++) s += (k > i && p.join[k] === "space" ? " " : "") + p.text[k];
  if (j < p.text.length && p.join[j] === "hyphen") s += "-";
  return s;
}

/** Widths at 100 px, scaled to any size: the layouts try many sizes of the same texts. */
function widthAt100(measure: Measure, weight: number, family: string, spacingEm: number) {
  const cache = new Map<string, number>();
  return (text: string) => {
    let w = cache.get(text);
    if (w === undefined) {
      w = measure(fontOf(weight, 100, family), text).width + spacingEm * 100 * [...text].length;
      cache.set(text, w);
    }
    return w;
  };
}

// ---- shaped layout -------------------------------------------------------------------------------------

export interface ShapedLine {
  text: string;
  /** Left, top, width and height in displayed pixels; the text is centred in it. */
  rect: Rect;
}

interface Row {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

/** The balloon's sampled rows in displayed pixels, sorted, without rows that are empty or not numbers. */
export function roomRows(room: readonly (readonly number[])[], width: number, height: number): Row[] {
  const rows = room
    .filter((r) => Array.isArray(r) && r.length >= 3 && r.every(finite) && r[2] > r[1])
    .map((r) => ({ top: r[0] * height, left: r[1] * width, right: r[2] * width, bottom: 0 }))
    .sort((a, b) => a.top - b.top);
  rows.forEach((r, i) => {
    const next = rows[i + 1]?.top;
    const prevStep = i > 0 ? r.top - rows[i - 1].top : 1;
    r.bottom = next !== undefined ? next : r.top + Math.max(prevStep, 1);
  });
  return rows.filter((r) => r.bottom > r.top);
}

export interface ShapedOptions {
  rows: Row[];
  pieces: Pieces;
  width: (text: string) => number;
  /** The width of a space at 100 px. */
  spaceWidth: number;
  ratio: number;
  leading: number;
  slant: number;
  marginX: number;
  marginY: number;
  hyphens: number;
  /** Whether the block may move off the balloon's centre in quarter-line steps. */
  shifts: boolean;
}

const MAX_EXTRA_LINES = 8;
// No balloon holds this many words; a longer answer goes to the box layout, which wraps in linear time.
const MAX_SHAPED_PIECES = 400;

/** Break costs over exactly `avail.length` lines; null when the pieces cannot fill them. */
function breakLines(
  p: Pieces,
  avail: number[],
  width: (i: number, j: number) => number,
  hyphenLimit: number,
): { ends: number[]; cost: number } | null {
  const n = p.text.length;
  const lines = avail.length;
  const widest = Math.max(...avail);
  const H = hyphenLimit + 1;
  // cost[l][j][h]: pieces [0, j) in l lines with h hyphens.
  const size = (lines + 1) * (n + 1) * H;
  const cost = new Float64Array(size).fill(Infinity);
  const from = new Int32Array(size).fill(-1);
  const at = (l: number, j: number, h: number) => (l * (n + 1) + j) * H + h;
  cost[at(0, 0, 0)] = 0;
  for (let l = 1; l <= lines; l++) {
    const room = avail[l - 1];
    for (let i = 0; i < n; i++) {
      for (let h0 = 0; h0 < H; h0++) {
        const base = cost[at(l - 1, i, h0)];
        if (base === Infinity) continue;
        for (let j = i + 1; j <= n; j++) {
          const w = width(i, j);
          if (w > widest) break;
          if (w > room) continue;
          const hyphen = j < n && p.join[j] === "hyphen";
          const h = h0 + (hyphen ? 1 : 0);
          if (h >= H) continue;
          if (l === lines && j !== n) continue;
          const c = base + (room - w) ** 2 + (hyphen ? (room / 2) ** 2 : 0);
          const k = at(l, j, h);
          if (c < cost[k]) {
            cost[k] = c;
            from[k] = i * H + h0;
          }
        }
      }
    }
  }
  let best = -1;
  for (let h = 0; h < H; h++) if (cost[at(lines, n, h)] < (best < 0 ? Infinity : cost[at(lines, n, best)])) best = h;
  if (best < 0) return null;
  const ends: number[] = [];
  let j = n;
  let h = best;
  for (let l = lines; l > 0; l--) {
    ends.unshift(j);
    const f = from[at(l, j, h)];
    j = Math.floor(f / H);
    h = f % H;
  }
  return { ends, cost: cost[at(lines, n, best)] };
}

/** Widths at 100 px of the text up to each piece, the space before a piece included. */
function piecePrefix(o: ShapedOptions): Float64Array {
  const p = o.pieces;
  const out = new Float64Array(p.text.length + 1);
  for (let k = 0; k < p.text.length; k++)
    out[k + 1] = out[k] + o.width(p.text[k]) + (k > 0 && p.join[k] === "space" ? o.spaceWidth : 0);
  return out;
}

/** Lines at font size `size` inside the rows, or null when the text does not fit. */
export function shapeAt(o: ShapedOptions, size: number): ShapedLine[] | null {
  const { rows, pieces } = o;
  if (rows.length === 0 || pieces.text.length === 0 || pieces.text.length > MAX_SHAPED_PIECES) return null;
  const lh = size * o.leading * o.ratio;
  const side = Math.max(0.12 * size, o.marginX * size * o.ratio) + (o.slant * lh) / 2;
  const top = rows[0].top + o.marginY * size * o.ratio;
  const bottom = rows[rows.length - 1].bottom - o.marginY * size * o.ratio;
  const widest = Math.max(...rows.map((r) => r.right - r.left)) - 2 * side;
  if (!(widest > 0) || !(bottom > top)) return null;
  // Line widths from the pieces' own widths: kerning across a break is too small to matter here.
  const scale = size / 100;
  const n = pieces.text.length;
  const prefix = piecePrefix(o);
  const hyphenW = o.width("-") * scale;
  const width = (i: number, j: number) =>
    (prefix[j] - prefix[i] - (pieces.join[i] === "space" && i > 0 ? o.spaceWidth : 0)) * scale +
    (j < n && pieces.join[j] === "hyphen" ? hyphenW : 0);
  let weightSum = 0;
  let weighted = 0;
  for (const r of rows) {
    const w = r.right - r.left;
    weightSum += w;
    weighted += w * ((r.top + r.bottom) / 2);
  }
  const centre = weighted / weightSum;
  const first = Math.max(1, Math.ceil(width(0, n) / widest));
  const shifts = o.shifts
    ? [0, ...Array.from({ length: 12 }, (_, k) => [((k + 1) / 4) * lh, (-(k + 1) / 4) * lh]).flat()]
    : [0];
  for (let count = first; count <= first + MAX_EXTRA_LINES; count++) {
    if (count * lh > bottom - top + 1e-9) break;
    for (const shift of shifts) {
      const blockTop = centre - (count * lh) / 2 + shift;
      if (blockTop < top - 1e-9 || blockTop + count * lh > bottom + 1e-9) continue;
      const spans: [number, number][] = [];
      for (let l = 0; l < count; l++) {
        const t = blockTop + l * lh;
        const b = t + lh;
        const covered = rows.filter((r) => r.bottom > t && r.top < b);
        if (covered.length === 0) break;
        const left = Math.max(...covered.map((r) => r.left)) + side;
        const right = Math.min(...covered.map((r) => r.right)) - side;
        if (!(right > left)) break;
        spans.push([left, right]);
      }
      if (spans.length < count) continue;
      const res = breakLines(
        pieces,
        spans.map(([a, b]) => b - a),
        width,
        o.hyphens,
      );
      if (!res) continue;
      {
        let start = 0;
        const lines = res.ends.map((end, l) => {
          const text = lineText(pieces, start, end);
          start = end;
          const [a, b] = spans[l];
          return { text, rect: [a, blockTop + l * lh, b - a, lh] as Rect };
        });
        return lines;
      }
    }
  }
  return null;
}

/** The largest size in [5, max] (to 0.4 px) at which `layout` succeeds, with its result. */
function largest<T>(max: number, step: number, layout: (size: number) => T | null): { size: number; result: T } | null {
  const min = 5;
  let result = layout(min);
  if (!result) return null;
  let lo = min;
  let hi = Math.max(max, min);
  const top = layout(hi);
  if (top) return { size: hi, result: top };
  while (hi - lo > step) {
    const mid = (lo + hi) / 2;
    const r = layout(mid);
    if (r) {
      lo = mid;
      result = r;
    } else hi = mid;
  }
  return { size: lo, result };
}

// ---- box layout ----------------------------------------------------------------------------------------

export interface BoxLook {
  family: string;
  /** Line height in multiples of the font size. */
  lineHeight: number;
  letterSpacing: number;
}

/** Lines of a greedy wrap in `width` px at `size`; null when a piece alone is wider. */
function wrap(p: Pieces, widthOf: (t: string) => number, size: number, width: number): string[] | null {
  const lines: string[] = [];
  const n = p.text.length;
  const scale = size / 100;
  let start = 0;
  while (start < n) {
    let end = start + 1;
    if (widthOf(lineText(p, start, end)) * scale > width) return null;
    while (end < n && widthOf(lineText(p, start, end + 1)) * scale <= width) end++;
    lines.push(lineText(p, start, end));
    start = end;
  }
  return lines;
}

export function fitsBox(
  p: Pieces,
  widthOf: (t: string) => number,
  look: BoxLook,
  size: number,
  box: { w: number; h: number },
): string[] | null {
  const lines = wrap(p, widthOf, size, box.w);
  if (!lines) return null;
  return lines.length * look.lineHeight * size <= box.h + 1e-9 ? lines : null;
}

// ---- one bubble ----------------------------------------------------------------------------------------

export interface Stage {
  /** Displayed size of the page image in pixels. */
  width: number;
  height: number;
}

export interface BubbleLayout {
  /** Displayed pixels over the image's top-left corner. */
  fill: { rect: Rect; mask: string; colour: string } | null;
  /** Shaped lines, each drawn on its own. */
  lines: ShapedLine[];
  /** The rectangle the text is fitted into, or the label's box. */
  box: Rect | null;
  label: boolean;
  family: string;
  size: number;
  lineHeight: number;
  letterSpacing: number;
  weight: number;
  colour: string;
  background: string;
  /** CSS skewX in degrees, 0 for upright lettering. */
  skew: number;
  dark: boolean;
  text: string;
  title: string;
}

const css = (c: [number, number, number]) => `rgb(${c[0]}, ${c[1]}, ${c[2]})`;
const isColour = (c: unknown): c is [number, number, number] =>
  Array.isArray(c) && c.length === 3 && c.every((v) => finite(v) && v >= 0 && v <= 255);
const rectOk = (r: unknown): r is Rect => Array.isArray(r) && r.length === 4 && r.every(finite) && r[2] > 0 && r[3] > 0;
const toPx = (r: Rect, s: Stage): Rect => [r[0] * s.width, r[1] * s.height, r[2] * s.width, r[3] * s.height];
const MASK_URL = /^data:image\/png;base64,[A-Za-z0-9+/=]+$/;

/** The size under which text counts as too small to read. */
export const readableMin = (stageHeight: number, targetLetterPx: number) =>
  Math.min(Math.max(9, 0.012 * stageHeight), targetLetterPx / 0.72);

const FAMILY_PAIRS = [
  ["main", 0.8, 0.6],
  ["main", 0.45, 0.3],
  ["condensed", 0.45, 0.3],
  ["main", 0.15, 0],
  ["condensed", 0.15, 0],
] as const;

const ENLARGE = [1.1, 1.2, 1.3, 1.4, 1.5, 1.6];

export interface LayoutContext {
  measure: Measure;
  stage: Stage;
  page: PageLettering;
  /** The target language, for capitals and character breaks. */
  lang: string;
  split: SyllableSplit | null;
}

/** The bubble laid out over the displayed image, or null for one that cannot be placed (not numbers, no
 *  size, no text). */
export function layoutBubble(b: TypesetBubble, ctx: LayoutContext): BubbleLayout | null {
  const { stage, measure } = ctx;
  if (!(stage.width > 0 && stage.height > 0)) return null;
  if (![b.x, b.y, b.w, b.h].every(finite) || b.w <= 0 || b.h <= 0) return null;
  const raw = typeof b.text === "string" ? b.text.trim() : "";
  if (!raw) return null;
  const caps = b.caps !== false;
  let text = raw;
  if (b.caps === true) {
    try {
      text = raw.toLocaleUpperCase(ctx.lang || undefined);
    } catch {
      text = raw.toUpperCase();
    }
  }
  const weight = positive(b.weight) ? b.weight : 700;
  const slant = positive(b.slant) ? Math.min(b.slant, 1) : 0;
  const tone = finite(b.tone) ? Math.min(255, Math.max(0, Math.round(b.tone))) : null;
  const paper = isColour(b.paper) ? css(b.paper) : tone !== null ? css([tone, tone, tone]) : b.dark ? "#111" : "#fff";
  const colour = isColour(b.ink) ? css(b.ink) : b.dark ? "#f4f4f4" : "#111";
  const main = caps ? COMIC_FAMILY : SANS_FAMILY;
  const condensed = caps ? CONDENSED_FAMILY : SANS_FAMILY;
  const { letterH, leading } = bubbleLettering(b, ctx.page);
  const targetLetterPx = letterH * stage.height;
  const original = typeof b.original === "string" ? b.original : "";
  const ratioOf = (family: string) => inkRatio(measure, family, weight, caps, original);
  const capPx = 0.035 * stage.height;
  const maxSize = (family: string, floor: number) => Math.max(Math.min(targetLetterPx / ratioOf(family), capPx), floor);
  const plain = piecesOf(text, ctx.lang, null);
  const hyphenated = ctx.split ? piecesOf(text, ctx.lang, ctx.split) : null;
  const words = plain.text.length;
  const widths = new Map<string, (t: string) => number>();
  const widthFor = (family: string, spacing: number) => {
    const k = `${family}|${spacing}`;
    let f = widths.get(k);
    if (!f) widths.set(k, (f = widthAt100(measure, weight, family, spacing)));
    return f;
  };
  const common = {
    weight,
    colour,
    background: paper,
    skew: slant > 0 ? -(Math.atan(slant) * 180) / Math.PI : 0,
    dark: !!b.dark,
    text,
    title: original,
  };

  const shape = b.shape && typeof b.shape === "object" ? b.shape : null;
  if (shape) {
    const fill =
      rectOk(shape.bbox) && typeof shape.mask === "string" && MASK_URL.test(shape.mask)
        ? { rect: toPx(shape.bbox, stage), mask: shape.mask, colour: paper }
        : null;
    const rows =
      Array.isArray(shape.room) && shape.room.length > 2 ? roomRows(shape.room, stage.width, stage.height) : [];
    if (rows.length > 2) {
      let best: { size: number; lines: ShapedLine[]; family: string; ratio: number } | null = null;
      for (const [which, mx, my] of FAMILY_PAIRS) {
        const family = which === "main" ? main : condensed;
        const ratio = ratioOf(family);
        const target = targetLetterPx / ratio;
        const max = maxSize(family, 6);
        const attempt = (pieces: Pieces) => {
          const o: ShapedOptions = {
            rows,
            pieces,
            width: widthFor(family, 0),
            spaceWidth: widthFor(family, 0)(" "),
            ratio,
            leading,
            slant,
            marginX: mx,
            marginY: my,
            hyphens: pieces === plain ? 0 : words > 10 ? 2 : 1,
            shifts: false,
          };
          return (
            largest(max, 0.4, (s) => shapeAt(o, s)) ?? largest(max, 0.4, (s) => shapeAt({ ...o, shifts: true }, s))
          );
        };
        let found = attempt(plain);
        if (hyphenated && (!found || found.size < 0.9 * target)) {
          const h = attempt(hyphenated);
          if (h && (!found || h.size > 1.15 * found.size)) found = h;
        }
        if (found && (!best || found.size > 1.04 * best.size))
          best = { size: found.size, lines: found.result, family, ratio };
        if (best && best.size >= 0.9 * target) break;
      }
      if (best) {
        const lines = centreLetters(best.lines, measure, fontOf(weight, best.size, best.family), best.size);
        return {
          ...common,
          fill,
          lines,
          box: null,
          label: false,
          family: best.family,
          size: best.size,
          lineHeight: best.ratio * leading,
          letterSpacing: 0,
        };
      }
    }
    const rects = [shape.fit, ...(Array.isArray(shape.fits) ? shape.fits : [])]
      .filter(rectOk)
      .map((r) => toPx(r, stage));
    if (rects.length === 0 && rectOk(shape.interior)) rects.push(toPx(shape.interior, stage));
    if (rects.length > 0) {
      const min = readableMin(stage.height, targetLetterPx);
      const looks: BoxLook[] = [
        { family: main, lineHeight: ratioOf(main) * leading, letterSpacing: 0 },
        { family: main, lineHeight: Math.min(ratioOf(main) * leading, 1), letterSpacing: -0.02 },
        { family: condensed, lineHeight: Math.min(ratioOf(condensed) * leading, 1.02), letterSpacing: 0 },
      ];
      let win: { rect: Rect; size: number; look: BoxLook } | null = null;
      for (const rect of rects) {
        for (const look of looks) {
          const widthOf = widthFor(look.family, look.letterSpacing);
          const got = largest(maxSize(look.family, 8), 0.5, (s) =>
            fitsBox(plain, widthOf, look, s, { w: rect[2], h: rect[3] }),
          );
          const size = got?.size ?? 0;
          if (size > 0 && (!win || betterBox(size, rect, win))) win = { rect, size, look };
          if (size >= min) break;
        }
      }
      const chosen = win ?? { rect: rects[0], size: 5, look: looks[0] };
      return {
        ...common,
        fill,
        lines: [],
        box: chosen.rect,
        label: false,
        family: chosen.look.family,
        size: chosen.size,
        lineHeight: chosen.look.lineHeight,
        letterSpacing: chosen.look.letterSpacing,
      };
    }
  }
  return labelLayout(b, ctx, { ...common, family: main, ratio: ratioOf(main), leading, slant, targetLetterPx, plain });
}

/** Within 0.25 px the larger rectangle wins; otherwise the larger size. */
function betterBox(size: number, rect: Rect, win: { rect: Rect; size: number }): boolean {
  if (Math.abs(size - win.size) <= 0.25) return rect[2] * rect[3] > win.rect[2] * win.rect[3];
  return size > win.size;
}

/** Moves all lines together by the mean offset that centres each line's letters in its line box: CSS
 *  centres the font's own box there, not the letters. */
function centreLetters(lines: ShapedLine[], measure: Measure, font: string, size: number): ShapedLine[] {
  if (lines.length === 0) return lines;
  let sum = 0;
  for (const line of lines) {
    const m = measure(font, line.text);
    const fa = m.fontAscent ?? 0.8 * size;
    const fd = m.fontDescent ?? 0.2 * size;
    sum += (m.ascent - m.descent) / 2 - (fa - fd) / 2;
  }
  const shift = sum / lines.length;
  if (!finite(shift)) return lines;
  return lines.map((l) => ({ ...l, rect: [l.rect[0], l.rect[1] + shift, l.rect[2], l.rect[3]] }));
}

function labelLayout(
  b: TypesetBubble,
  ctx: LayoutContext,
  o: Omit<BubbleLayout, "fill" | "lines" | "box" | "label" | "size" | "lineHeight" | "letterSpacing"> & {
    ratio: number;
    leading: number;
    slant: number;
    targetLetterPx: number;
    plain: Pieces;
  },
): BubbleLayout {
  const { stage } = ctx;
  const block = toPx([b.x, b.y, b.w, b.h], stage);
  const grow = (o.slant * block[3]) / 2;
  let box: Rect = [block[0] - 3 - grow, block[1] - 3, block[2] + 6 + 2 * grow, block[3] + 6];
  const look: BoxLook = { family: o.family, lineHeight: o.ratio * o.leading, letterSpacing: 0 };
  const widthOf = widthAt100(ctx.measure, o.weight, o.family, 0);
  const max = Math.max(Math.min(o.targetLetterPx / o.ratio, 0.035 * stage.height), 8);
  const fit = (r: Rect) =>
    largest(max, 0.5, (s) => fitsBox(o.plain, widthOf, look, s, { w: r[2] - 6, h: r[3] - 4 }))?.size ?? 0;
  const min = readableMin(stage.height, o.targetLetterPx);
  let size = fit(box);
  if (size < min) {
    const free = rectOk(b.free) ? toPx(b.free, stage) : null;
    const bounds: Rect = free
      ? union([free[0] - 3, free[1] - 3, free[2] + 6, free[3] + 6], box)
      : [0, 0, stage.width, stage.height];
    const base = box;
    for (const f of ENLARGE) {
      const w = Math.min(base[2] * f, 0.9 * stage.width, bounds[2]);
      const h = Math.min(base[3] * Math.min(f, 1.5), 0.5 * stage.height, bounds[3]);
      const cx = base[0] + base[2] / 2;
      const cy = base[1] + base[3] / 2;
      const x = Math.min(Math.max(cx - w / 2, bounds[0]), bounds[0] + bounds[2] - w);
      const y = Math.min(Math.max(cy - h / 2, bounds[1]), bounds[1] + bounds[3] - h);
      const grown: Rect = [x, y, w, h];
      const s = fit(grown);
      if (s >= size) {
        box = grown;
        size = s;
      }
      if (size >= min) break;
    }
  }
  return {
    weight: o.weight,
    colour: o.colour,
    background: o.background,
    skew: o.skew,
    dark: o.dark,
    text: o.text,
    title: o.title,
    family: o.family,
    fill: null,
    lines: [],
    box,
    label: true,
    size: size || 5,
    lineHeight: look.lineHeight,
    letterSpacing: 0,
  };
}

const union = (a: Rect, b: Rect): Rect => {
  const x0 = Math.min(a[0], b[0]);
  const y0 = Math.min(a[1], b[1]);
  return [x0, y0, Math.max(a[0] + a[2], b[0] + b[2]) - x0, Math.max(a[1] + a[3], b[1] + b[3]) - y0];
};

/** Every bubble of a page laid out; bubbles that cannot be placed are left out. */
export function layoutPage(
  bubbles: readonly TypesetBubble[],
  ctx: Omit<LayoutContext, "page">,
): { bubble: number; layout: BubbleLayout }[] {
  const list = Array.isArray(bubbles) ? bubbles : [];
  const page = pageLettering(list.filter((b) => b && typeof b === "object"));
  const out: { bubble: number; layout: BubbleLayout }[] = [];
  list.forEach((b, i) => {
    const layout = b && typeof b === "object" ? layoutBubble(b, { ...ctx, page }) : null;
    if (layout) out.push({ bubble: i, layout });
  });
  return out;
}
