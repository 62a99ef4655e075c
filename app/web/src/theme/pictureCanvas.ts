// Pixel work on the web view's canvas: decoding, sampling, JPEG encoding and the dimmed or lightened copy
// of the background picture.
import { rgbToHex, type Rgb } from "./colour";

export const LOAD_TIMEOUT_MS = 10_000;

/** Adds "cx=1" so the cover proxy answers with cross-origin headers; blob and data addresses go as they are. */
export function withCrossOriginFlag(address: string): string {
  if (/^(blob|data):/i.test(address)) return address;
  return address + (address.includes("?") ? "&" : "?") + "cx=1";
}

function loadImage(address: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.crossOrigin = "anonymous";
    const timer = setTimeout(() => {
      img.src = "";
      reject(new Error("image load timed out"));
    }, LOAD_TIMEOUT_MS);
    img.onload = () => {
      clearTimeout(timer);
      resolve(img);
    };
    img.onerror = () => {
      clearTimeout(timer);
      reject(new Error("image failed to load"));
    };
    img.src = withCrossOriginFlag(address);
  });
}

type Drawable = ImageBitmap | HTMLImageElement;
const sizeOf = (d: Drawable) => ("naturalWidth" in d ? [d.naturalWidth, d.naturalHeight] : [d.width, d.height]);

/** Scales so the longer side is `longest` (never up when `shrinkOnly`), each side at least 1. */
export function fitSize(w: number, h: number, longest: number, shrinkOnly: boolean): [number, number] {
  let scale = longest / Math.max(w, h, 1);
  if (shrinkOnly) scale = Math.min(1, scale);
  return [Math.max(1, Math.round(w * scale)), Math.max(1, Math.round(h * scale))];
}

function draw(d: Drawable, w: number, h: number): CanvasRenderingContext2D {
  const canvas = document.createElement("canvas");
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  if (!ctx) throw new Error("no canvas");
  ctx.drawImage(d, 0, 0, w, h);
  return ctx;
}

function toJpeg(ctx: CanvasRenderingContext2D, quality: number): Promise<Blob> {
  return new Promise((resolve, reject) =>
    ctx.canvas.toBlob((b) => (b ? resolve(b) : reject(new Error("encode failed"))), "image/jpeg", quality),
  );
}

/** Colours of the opaque pixels of a picture scaled to `size` on its longer side; none on any failure. */
export async function sampleImage(source: Blob | string, size = 48): Promise<string[]> {
  try {
    const d: Drawable = typeof source === "string" ? await loadImage(source) : await createImageBitmap(source);
    const [w0, h0] = sizeOf(d);
    const [w, h] = fitSize(w0, h0, size, false);
    const data = draw(d, w, h).getImageData(0, 0, w, h).data;
    const out: string[] = [];
    for (let i = 0; i < data.length; i += 4)
      if (data[i + 3] > 200) out.push(rgbToHex([data[i] / 255, data[i + 1] / 255, data[i + 2] / 255] as Rgb));
    return out;
  } catch {
    return [];
  }
}

/** The picture the user chose, at most 2400 px on its longer side, as JPEG. */
export async function preparePicture(file: Blob): Promise<Blob> {
  const bitmap = await createImageBitmap(file);
  try {
    const [w, h] = fitSize(bitmap.width, bitmap.height, 2400, true);
    return await toJpeg(draw(bitmap, w, h), 0.86);
  } finally {
    bitmap.close();
  }
}

/** One channel pulled toward the scheme's background: dark keeps 30 %, light lifts by the same share. */
export const processChannel = (c: number, scheme: "dark" | "light") =>
  scheme === "dark" ? c * 0.3 : 255 - (255 - c) * 0.3;

export async function processPicture(picture: Blob, scheme: "dark" | "light"): Promise<Blob> {
  const bitmap = await createImageBitmap(picture);
  try {
    const ctx = draw(bitmap, bitmap.width, bitmap.height);
    const img = ctx.getImageData(0, 0, bitmap.width, bitmap.height);
    const px = img.data;
    for (let i = 0; i < px.length; i += 4) for (let j = 0; j < 3; j++) px[i + j] = processChannel(px[i + j], scheme);
    ctx.putImageData(img, 0, 0);
    return await toJpeg(ctx, 0.88);
  } finally {
    bitmap.close();
  }
}
