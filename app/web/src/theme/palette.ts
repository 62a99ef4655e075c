// Colours taken from pictures: the few strong hues of a set of pixels, for accents and theme matching.
import { gamutMap, hexToOklch } from "./colour";

interface Bin {
  n: number;
  l: number;
  c: number;
  x: number;
  y: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const hueGap = (a: number, b: number) => {
  const d = Math.abs(a - b) % 360;
  return d > 180 ? 360 - d : d;
};

/** Up to `k` distinct colours of the samples, strongest first; greys, near-blacks and near-whites count for nothing. */
export function paletteOf(samples: string[], k: number): string[] {
  const bins = new Map<number, Bin>();
  for (const hex of samples) {
    const { l, c, h } = hexToOklch(hex);
    if (c < 0.04 || l < 0.2 || l > 0.96) continue;
    const hue = ((h % 360) + 360) % 360;
    const key = Math.round(hue / 15);
    const b = bins.get(key) ?? { n: 0, l: 0, c: 0, x: 0, y: 0 };
    const rad = (hue * Math.PI) / 180;
    b.n += 1;
    b.l += l;
    b.c += c;
    b.x += Math.cos(rad);
    b.y += Math.sin(rad);
    bins.set(key, b);
  }
  const ranked = [...bins.values()]
    .map((b) => {
      const c = b.c / b.n;
      let h = (Math.atan2(b.y, b.x) * 180) / Math.PI;
      if (h < 0) h += 360;
      return { l: b.l / b.n, c, h, score: Math.sqrt(b.n) * c };
    })
    .sort((a, b) => b.score - a.score);
  const taken: typeof ranked = [];
  for (const bin of ranked) {
    if (taken.length >= k) break;
    if (taken.some((t) => hueGap(t.h, bin.h) < 25)) continue;
    taken.push(bin);
  }
  return taken.map((b) => gamutMap({ l: clamp(b.l, 0.58, 0.78), c: clamp(b.c * 1.15, 0.1, 0.2), h: b.h }));
}

/** The one colour that best stands for the samples, or null when none stands out. */
export const accentOf = (samples: string[]): string | null => paletteOf(samples, 1)[0] ?? null;
