// Text measured the way the reader draws it: on a canvas, in the fonts the page has.
import type { Measure } from "./typeset";

let canvas: CanvasRenderingContext2D | null | undefined;

/** Text measured on a shared canvas; zero sizes where there is none (the layouts then fall back). */
export const canvasMeasure: Measure = (font, text) => {
  if (canvas === undefined) {
    try {
      canvas = document.createElement("canvas").getContext("2d");
    } catch {
      canvas = null;
    }
  }
  if (!canvas) return { width: 0, ascent: 0, descent: 0 };
  canvas.font = font;
  const m = canvas.measureText(text);
  return {
    width: m.width,
    ascent: m.actualBoundingBoxAscent ?? 0,
    descent: m.actualBoundingBoxDescent ?? 0,
    fontAscent: m.fontBoundingBoxAscent,
    fontDescent: m.fontBoundingBoxDescent,
  };
};
