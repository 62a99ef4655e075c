// The hero's art drawn into a canvas: the blurred cover, the banner or the cover with its fade, the shade for
// legibility and the cut at the bottom, flattened into one picture. A window painted without a graphics card
// repaints every filter, mask and gradient under a changed rectangle; flattened, a slide change or a scroll
// step repaints one picture.
import { mix, rgbToHex, scrimOpacity, type Rgb } from "../theme/colour";

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** Where a picture of `sw`×`sh` lands when it covers a box of `bw`×`bh`, placed at `px`, `py` (0..1). */
export function coverFit(sw: number, sh: number, bw: number, bh: number, px = 0.5, py = 0.5): Rect {
  const scale = Math.max(bw / sw, bh / sh);
  const w = sw * scale;
  const h = sh * scale;
  return { x: (bw - w) * px, y: (bh - h) * py, w, h };
}

/** `r` grown by `factor` about the centre of a `bw`×`bh` box, as a scale transform on the box draws it. */
export function scaledAbout(r: Rect, bw: number, bh: number, factor: number): Rect {
  const cx = bw / 2;
  const cy = bh / 2;
  return { x: cx + (r.x - cx) * factor, y: cy + (r.y - cy) * factor, w: r.w * factor, h: r.h * factor };
}

/** The red, green and blue of a colour as a canvas reads it back ("#rrggbb" or "rgb(a)(…)"); null otherwise. */
export function parseRgb(colour: string): [number, number, number] | null {
  const hex = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})/i.exec(colour.trim());
  if (hex) return [parseInt(hex[1]!, 16), parseInt(hex[2]!, 16), parseInt(hex[3]!, 16)];
  const fn = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)/i.exec(colour.trim());
  return fn ? [Math.round(+fn[1]!), Math.round(+fn[2]!), Math.round(+fn[3]!)] : null;
}

/** A CSS colour as the canvas understands it, reduced to red, green and blue (black when unreadable). */
export function resolveRgb(ctx: CanvasRenderingContext2D, colour: string): [number, number, number] {
  ctx.fillStyle = "#000000";
  ctx.fillStyle = colour;
  return parseRgb(String(ctx.fillStyle)) ?? [0, 0, 0];
}

/** Colours of a picture shrunk to `w`×`h`, each scaled by `dim`; null when the picture cannot be read back. */
export function tonesOf(picture: CanvasImageSource, w: number, h: number, dim = 1): string[] | null {
  const c = canvas2d(w, h);
  if (!c) return null;
  try {
    c.ctx.drawImage(picture, 0, 0, w, h);
    const data = c.ctx.getImageData(0, 0, w, h).data;
    const out: string[] = [];
    for (let i = 0; i < data.length; i += 4)
      if (data[i + 3]! > 200)
        out.push(rgbToHex([data[i]!, data[i + 1]!, data[i + 2]!].map((v) => (v / 255) * dim) as Rgb));
    return out;
  } catch {
    // A picture from another origin taints the canvas.
    return null;
  } finally {
    c.canvas.width = c.canvas.height = 0;
  }
}

// Any colour a picture we cannot read back may have under the text.
const ANY_TONES = ["#000000", "#ffffff"];
// What the text over a hero is given against the art under it: above the 4.5 it must reach, since the coarse
// tones, the gradient's steps and the blur's soft edges each shift the colour actually drawn a little.
const HERO_CONTRAST = 5;

/**
 * How thick the page-coloured layer under a hero's text must be for `texts` to read over art of `tones`
 * (null: art that could not be read back, taken as anything from black to white).
 */
export function heroScrim(texts: string[], page: string, tones: string[] | null): number {
  return scrimOpacity(texts, page, tones && tones.length > 0 ? tones : ANY_TONES, HERO_CONTRAST);
}

const rgba = ([r, g, b]: [number, number, number], a: number) => `rgba(${r}, ${g}, ${b}, ${a})`;

/** What one slide's art is made of, its pictures loaded (or left out when they failed). */
export interface ArtParts {
  /** The cover, small and darkened: stretched over the box it reads as blurred. */
  blur?: HTMLCanvasElement;
  /** A plain colour in place of the cover. */
  fill?: string;
  banner?: HTMLImageElement;
  cover?: HTMLImageElement;
}

// A coarse grid is enough: each of its cells spans more of the hero than a line of text is high.
const TONE_GRID: [number, number] = [8, 12];

/** The colours the art's pictures bring under the text; null when one of them cannot be read back. */
function artTones(art: ArtParts): string[] | null {
  const out: string[] = [];
  if (art.fill) out.push(mix(art.fill, "#000000", 0.45));
  for (const p of [art.blur, art.banner, art.cover]) {
    if (!p) continue;
    const tones = tonesOf(p, ...TONE_GRID);
    if (!tones) return null;
    out.push(...tones);
  }
  return out;
}

export interface Canvas2D {
  canvas: HTMLCanvasElement;
  ctx: CanvasRenderingContext2D;
}

export function canvas2d(w = 1, h = 1): Canvas2D | null {
  const canvas = document.createElement("canvas");
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext("2d");
  return ctx ? { canvas, ctx } : null;
}

function size(c: Canvas2D, w: number, h: number) {
  if (c.canvas.width !== w || c.canvas.height !== h) {
    c.canvas.width = w;
    c.canvas.height = h;
  } else c.ctx.clearRect(0, 0, w, h);
}

/** A picture faded in from the left over `fadeFrom`..`fadeTo` of its box, drawn at `alpha`. */
function drawFaded(
  into: CanvasRenderingContext2D,
  scratch: Canvas2D,
  img: HTMLImageElement,
  box: Rect,
  py: number,
  fade: [number, number],
  alpha: number,
) {
  const w = Math.max(1, Math.round(box.w));
  const h = Math.max(1, Math.round(box.h));
  size(scratch, w, h);
  const s = scratch.ctx;
  const fit = coverFit(img.naturalWidth, img.naturalHeight, w, h, 0.5, py);
  s.globalCompositeOperation = "source-over";
  s.drawImage(img, fit.x, fit.y, fit.w, fit.h);
  const g = s.createLinearGradient(0, 0, w, 0);
  g.addColorStop(fade[0], "rgba(0, 0, 0, 0)");
  g.addColorStop(fade[1], "#000");
  s.globalCompositeOperation = "destination-in";
  s.fillStyle = g;
  s.fillRect(0, 0, w, h);
  s.globalCompositeOperation = "source-over";
  into.globalAlpha = alpha;
  into.drawImage(scratch.canvas, box.x, box.y, w, h);
  into.globalAlpha = 1;
}

/**
 * Draws the art over a box of `w`×`h` device pixels: the blurred cover scaled by 1.15 (or the colour), the
 * banner over the whole width or else the cover over the right 64 %, then the shade in the page's colour,
 * thick enough under the text for `texts` to read over whatever colours the pictures have.
 */
export function drawArt(
  target: Canvas2D,
  scratch: Canvas2D,
  w: number,
  h: number,
  art: ArtParts,
  bg: string,
  texts: string[],
) {
  size(target, w, h);
  const ctx = target.ctx;
  // Low quality is plain bilinear smoothing: the small cover comes out soft, and in a fraction of the time.
  ctx.imageSmoothingQuality = "low";
  if (art.blur) {
    const r = scaledAbout(coverFit(art.blur.width, art.blur.height, w, h), w, h, 1.15);
    ctx.drawImage(art.blur, r.x, r.y, r.w, r.h);
  } else if (art.fill) {
    ctx.fillStyle = art.fill;
    ctx.fillRect(0, 0, w, h);
    ctx.fillStyle = "rgba(0, 0, 0, 0.45)";
    ctx.fillRect(0, 0, w, h);
  }
  if (art.banner) drawFaded(ctx, scratch, art.banner, { x: 0, y: 0, w, h }, 0.35, [0.08, 0.55], 0.9);
  else if (art.cover) drawFaded(ctx, scratch, art.cover, { x: w * 0.36, y: 0, w: w * 0.64, h }, 0.22, [0, 0.45], 0.85);
  const rgb = resolveRgb(ctx, bg);
  const scrim = heroScrim(texts, rgbToHex(rgb.map((v) => v / 255) as Rgb), artTones(art));
  const across = ctx.createLinearGradient(0, 0, w, 0);
  for (const [at, alpha] of shadeStops(scrim)) across.addColorStop(at, rgba(rgb, alpha));
  ctx.fillStyle = across;
  ctx.fillRect(0, 0, w, h);
  const down = ctx.createLinearGradient(0, 0, 0, h);
  down.addColorStop(0, rgba(rgb, 0.4));
  down.addColorStop(0.4, rgba(rgb, 0));
  ctx.fillStyle = down;
  ctx.fillRect(0, 0, w, h);
}

// Where the text over a hero ends, as a share of its width.
const TEXT_END = 0.58;

/**
 * The shade across the hero: dense at the left and gone by three quarters of the way, and at least `scrim`
 * thick as far as the text reaches (just over half the width), fading out a quarter beyond.
 */
export function shadeStops(scrim: number): [number, number][] {
  const base: [number, number][] = [
    [0, 0.92],
    [0.3, 0.7],
    [0.75, 0],
  ];
  const shade = (x: number) => {
    const i = base.findIndex(([at]) => at >= x);
    if (i <= 0) return i === 0 ? base[0]![1] : 0;
    const [x0, a0] = base[i - 1]!;
    const [x1, a1] = base[i]!;
    return a0 + ((a1 - a0) * (x - x0)) / (x1 - x0);
  };
  const layer = (x: number) => (x <= TEXT_END ? scrim : Math.max(0, scrim * (1 - (x - TEXT_END) / 0.25)));
  return [0, 0.3, TEXT_END, 0.75, TEXT_END + 0.25].map((x) => [x, Math.max(shade(x), layer(x))]);
}
/** The stops of the fade at the bottom: opaque down to `cut − band`, 60 % half way, gone at `cut`. */
function cutStops(cut: number, band: number): [number, string][] {
  return [
    [cut - band, "#000"],
    [cut - band / 2, "rgba(0, 0, 0, 0.6)"],
    [cut, "rgba(0, 0, 0, 0)"],
  ];
}

/** Copies the art into `out`, faded out from below towards `cut` and cleared above `clipTop` (all device pixels). */
export function drawCut(out: Canvas2D, art: HTMLCanvasElement, cut: number, band: number, clipTop: number) {
  const { width: w, height: h } = art;
  if (out.canvas.width !== w || out.canvas.height !== h) {
    out.canvas.width = w;
    out.canvas.height = h;
  }
  const ctx = out.ctx;
  // Each slide change redraws this: only the rows that show are copied, and only the fading band is masked
  // (masking the whole canvas was most of a slide change's drawing).
  const stops = cutStops(cut, band);
  const from = Math.min(h, Math.max(0, clipTop));
  const end = Math.min(h, Math.max(from, Math.ceil(cut)));
  const fade = Math.min(end, Math.max(from, Math.floor(stops[0]![0])));
  const top = stops[0]![0];
  ctx.globalCompositeOperation = "source-over";
  ctx.clearRect(0, 0, w, h);
  // No band (nothing to fade through): nothing shows.
  if (!(cut > top) || end <= from) return;
  ctx.drawImage(art, 0, from, w, end - from, 0, from, w, end - from);
  if (end <= fade) return;
  const g = ctx.createLinearGradient(0, top, 0, cut);
  for (const [at, colour] of stops) g.addColorStop((at - top) / (cut - top), colour);
  ctx.save();
  ctx.beginPath();
  ctx.rect(0, fade, w, end - fade);
  ctx.clip();
  ctx.globalCompositeOperation = "destination-in";
  ctx.fillStyle = g;
  ctx.fillRect(0, fade, w, end - fade);
  ctx.restore();
}

// Width the blurred cover is kept at: stretched over the hero, the smoothing does the blurring.
const BLUR_WIDTH = 160;

/** The cover shrunk, darkened and (where the canvas takes filters) blurred and saturated. */
export function smallBlur(img: HTMLImageElement): HTMLCanvasElement | undefined {
  if (!img.naturalWidth || !img.naturalHeight) return undefined;
  const c = canvas2d(BLUR_WIDTH, Math.max(1, Math.round((BLUR_WIDTH * img.naturalHeight) / img.naturalWidth)));
  if (!c) return undefined;
  const filtered = typeof (c.ctx as { filter?: unknown }).filter === "string";
  if (filtered) c.ctx.filter = "blur(1px) brightness(0.55) saturate(1.2)";
  c.ctx.drawImage(img, 0, 0, c.canvas.width, c.canvas.height);
  if (!filtered) {
    c.ctx.fillStyle = "rgba(0, 0, 0, 0.45)";
    c.ctx.fillRect(0, 0, c.canvas.width, c.canvas.height);
  }
  return c.canvas;
}

/** Lets a canvas's pixels go at once rather than with the next collection. */
export const release = (c: Canvas2D) => (c.canvas.width = c.canvas.height = 0);

/**
 * A drawing of each slide, kept so that showing a slide again draws nothing while its key holds: at most
 * `budget` pixels in all, the least recently shown let go first (the one just asked for always stays).
 */
export class ArtCache {
  // By slide, least recently shown first.
  private entries = new Map<string, { key: string; c: Canvas2D }>();
  constructor(
    private readonly budget: number,
    private readonly make: () => Canvas2D | null = canvas2d,
    private readonly free: (c: Canvas2D) => void = release,
  ) {}

  /** The canvas of `slide` drawn as `key` describes, drawn by `draw` when it is not. */
  get(slide: string, key: string, draw: (into: Canvas2D) => void): Canvas2D | null {
    const found = this.entries.get(slide);
    this.entries.delete(slide);
    const c = found?.c ?? this.make();
    if (!c) return null;
    const entry = found ?? { key: "", c };
    if (entry.key !== key) {
      draw(c);
      entry.key = key;
    }
    this.entries.set(slide, entry);
    let total = 0;
    for (const e of this.entries.values()) total += e.c.canvas.width * e.c.canvas.height;
    for (const [s, e] of this.entries) {
      if (total <= this.budget || s === slide) break;
      total -= e.c.canvas.width * e.c.canvas.height;
      this.free(e.c);
      this.entries.delete(s);
    }
    return c;
  }

  /** Whether `slide` is kept drawn as `key` describes. */
  has(slide: string, key: string): boolean {
    return this.entries.get(slide)?.key === key;
  }

  /** Whether `slide` drawn at `pixels` fits beside the others without letting one go. */
  fits(slide: string, pixels: number): boolean {
    let total = pixels;
    for (const [s, e] of this.entries) if (s !== slide) total += e.c.canvas.width * e.c.canvas.height;
    return total <= this.budget;
  }

  clear() {
    for (const e of this.entries.values()) this.free(e.c);
    this.entries.clear();
  }
}
