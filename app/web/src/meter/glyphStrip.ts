// The meter's figures as pieces of one picture of their characters. A new figure then only moves each
// piece's background: drawing into a canvas, or changing a text, keeps the engine's frame clock running
// for half a second after, in both processes, every sample.

/** Every character the meter's figures are made of. */
export const FIGURE_CHARS = "0123456789.% MGB";

export interface GlyphStrip {
  url: string;
  /** The picture's size in CSS pixels. */
  width: number;
  height: number;
  /** Where each character lies in the picture, and how wide it is, in CSS pixels. */
  cells: Record<string, { x: number; w: number }>;
}

// Room between two characters in the picture, in device pixels, so that no edge bleeds into the next.
const GAP = 2;

/** Lays the characters out in device pixels, each as wide as its advance (rounded to a device pixel). */
export function stripLayout(advances: Record<string, number>, dpr: number) {
  let x = 0;
  const cells: Record<string, { x: number; w: number }> = {};
  for (const [ch, advance] of Object.entries(advances)) {
    const w = Math.max(1, Math.round(advance * dpr));
    cells[ch] = { x, w };
    x += w + GAP;
  }
  return { cells, width: x };
}

// The last strip drawn: both figures, and every sample, take it while font, colour and scale stay.
let last: { key: string; strip: GlyphStrip | null } | null = null;

/** The strip in `font` and `colour`, `height` CSS pixels tall, drawn once for them; null where no canvas draws. */
export function glyphStrip(font: string, colour: string, height: number, dpr: number): GlyphStrip | null {
  const key = `${font}\n${colour}\n${height}\n${dpr}`;
  if (last?.key !== key) last = { key, strip: drawGlyphStrip(font, colour, height, dpr) };
  return last.strip;
}

function drawGlyphStrip(font: string, colour: string, height: number, dpr: number): GlyphStrip | null {
  const canvas = document.createElement("canvas");
  const ctx = canvas.getContext("2d");
  if (!ctx) return null;
  ctx.font = font;
  const advances: Record<string, number> = {};
  for (const ch of FIGURE_CHARS) advances[ch] = ctx.measureText(ch).width;
  const { cells, width } = stripLayout(advances, dpr);
  const h = Math.max(1, Math.round(height * dpr));
  canvas.width = width;
  canvas.height = h;
  // Resizing the canvas reset its state.
  ctx.font = font;
  ctx.fillStyle = colour;
  ctx.textBaseline = "middle";
  ctx.scale(dpr, dpr);
  const css: GlyphStrip["cells"] = {};
  for (const [ch, cell] of Object.entries(cells)) {
    ctx.fillText(ch, cell.x / dpr, height / 2);
    css[ch] = { x: cell.x / dpr, w: cell.w / dpr };
  }
  try {
    return { url: canvas.toDataURL(), width: width / dpr, height: h / dpr, cells: css };
  } catch {
    return null;
  }
}

/** The pieces that spell `text`, or null when it holds a character the strip lacks. */
export function glyphPieces(text: string, strip: GlyphStrip): { x: number; w: number }[] | null {
  const out: { x: number; w: number }[] = [];
  for (const ch of text) {
    const cell = strip.cells[ch];
    if (!cell) return null;
    out.push(cell);
  }
  return out;
}
