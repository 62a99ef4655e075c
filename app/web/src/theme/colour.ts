// Colour primitives of the theme engine: sRGB hex, OKLab/OKLCH, gamut mapping, WCAG contrast and the
// contrast search that keeps every derived text colour readable.

export type Rgb = [number, number, number]; // 0..1 sRGB channels
export interface Oklch {
  l: number;
  c: number;
  h: number; // degrees
}

/** "#abc", "abc", "#aabbcc" or "AABBCC" → "#aabbcc"; null when not a 3- or 6-digit hex colour. */
export function normalizeHex(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const m = /^#?([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/.exec(value.trim());
  if (!m) return null;
  let h = m[1].toLowerCase();
  if (h.length === 3) h = h[0] + h[0] + h[1] + h[1] + h[2] + h[2];
  return "#" + h;
}

export function hexToRgb(hex: string): Rgb {
  const h = normalizeHex(hex) ?? "#000000";
  return [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16) / 255) as Rgb;
}

const byte = (c: number) =>
  Math.round(Math.min(1, Math.max(0, c)) * 255)
    .toString(16)
    .padStart(2, "0");

export const rgbToHex = (rgb: Rgb): string => "#" + rgb.map(byte).join("");

export const linearize = (c: number): number => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
export const delinearize = (c: number): number => (c <= 0.0031308 ? c * 12.92 : 1.055 * c ** (1 / 2.4) - 0.055);

function linearToOklab([r, g, b]: Rgb): [number, number, number] {
  const l = Math.cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const m = Math.cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const s = Math.cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return [
    0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s,
    1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s,
    0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s,
  ];
}

function oklabToLinear(L: number, a: number, b: number): Rgb {
  const l = (L + 0.3963377774 * a + 0.2158037573 * b) ** 3;
  const m = (L - 0.1055613458 * a - 0.0638541728 * b) ** 3;
  const s = (L - 0.0894841775 * a - 1.291485548 * b) ** 3;
  return [
    4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
    -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
    -0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s,
  ];
}

export function hexToOklch(hex: string): Oklch {
  const [L, a, b] = linearToOklab(hexToRgb(hex).map(linearize) as Rgb);
  const c = Math.hypot(a, b);
  let h = (Math.atan2(b, a) * 180) / Math.PI;
  if (h < 0) h += 360;
  return { l: L, c, h };
}

function oklchToLinear({ l, c, h }: Oklch): Rgb {
  const rad = (h * Math.PI) / 180;
  return oklabToLinear(l, c * Math.cos(rad), c * Math.sin(rad));
}

const inGamut = (rgb: Rgb) => rgb.every((v) => v >= -0.0001 && v <= 1.0001);

/** The nearest displayable colour: chroma shrinks by 0.88 up to 24 times, then greys out. */
export function gamutMap(color: Oklch): string {
  let c = color.c;
  let lin = oklchToLinear({ ...color, c });
  for (let i = 0; i < 24 && !inGamut(lin); i++) {
    c *= 0.88;
    lin = oklchToLinear({ ...color, c });
  }
  if (!inGamut(lin)) lin = oklchToLinear({ ...color, c: 0 });
  return rgbToHex(lin.map((v) => delinearize(Math.min(1, Math.max(0, v)))) as Rgb);
}

/** Per-channel interpolation of sRGB values: t = 0 gives a, 1 gives b. */
export function mix(a: string, b: string, t: number): string {
  const x = hexToRgb(a);
  const y = hexToRgb(b);
  return rgbToHex(x.map((v, i) => v + (y[i] - v) * t) as Rgb);
}

/** A colour with an alpha suffix of two hex digits. */
export const withAlpha = (hex: string, alpha: number): string =>
  (normalizeHex(hex) ?? "#000000") +
  Math.round(alpha * 255)
    .toString(16)
    .padStart(2, "0");

export function luminance(hex: string): number {
  const [r, g, b] = hexToRgb(hex).map(linearize);
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

export function contrast(a: string, b: string): number {
  const x = luminance(a);
  const y = luminance(b);
  return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
}

/**
 * The least opacity of a layer of `page` laid over each colour of `art` at which every one of `texts` reads at
 * `minimum` contrast (1 when even the bare page falls short). Blending is per sRGB channel, as the window's
 * compositing is.
 */
export function scrimOpacity(texts: string[], page: string, art: string[], minimum: number): number {
  const fits = (a: number) => art.every((c) => texts.every((t) => contrast(t, mix(c, page, a)) >= minimum));
  if (fits(0)) return 0;
  if (!fits(1)) return 1;
  let lo = 0;
  let hi = 1;
  // Contrast against the blend moves one way as the layer thickens, so halving finds the least opacity.
  while (hi - lo > 0.005) {
    const mid = (lo + hi) / 2;
    if (fits(mid)) hi = mid;
    else lo = mid;
  }
  return Math.round(hi * 1000) / 1000;
}

/** Moves the colour's lightness toward `direction` until it reaches `minimum` against every background. */
export function readable(color: string, backgrounds: string[], minimum: number, direction: 1 | -1): string {
  const lch = hexToOklch(color);
  let l = lch.l;
  for (let i = 0; i < 100; i++) {
    const hex = gamutMap({ ...lch, l });
    if (backgrounds.every((bg) => contrast(hex, bg) >= minimum)) return hex;
    l = Math.min(1, Math.max(0, l + 0.01 * direction));
  }
  return direction === 1 ? "#ffffff" : "#000000";
}

/** Scales the colour's distance in lightness from `reference` by `factor`, keeping chroma and hue. */
export function lightnessScaled(color: string, reference: string, factor: number): string {
  const lch = hexToOklch(color);
  const refL = hexToOklch(reference).l;
  const l = Math.min(1, Math.max(0, refL + (lch.l - refL) * factor));
  return gamutMap({ ...lch, l });
}
