// Custom themes: parameters, the contrast-guaranteeing derivation, theme codes, presets and shuffle.
import { contrast, gamutMap, lightnessScaled, mix, normalizeHex, readable, withAlpha } from "./colour";
import { builtinTokens } from "./tokens";

export interface CustomTheme {
  base: "dark" | "light";
  accent: string;
  tint: number;
  warmth: number;
  depth: number;
  success: string | null;
  danger: string | null;
}

export interface SavedTheme extends CustomTheme {
  id: string;
  name: string;
}

export const DEFAULT_ACCENT = "#9b7bea";
export const INITIAL_CUSTOM: CustomTheme = {
  base: "dark",
  accent: DEFAULT_ACCENT,
  tint: 35,
  warmth: 0,
  depth: 50,
  success: null,
  danger: null,
};

function intIn(v: unknown, min: number, max: number, fallback: number): number {
  const n = typeof v === "number" ? v : typeof v === "string" && v.trim() !== "" ? Number(v) : NaN;
  if (!Number.isFinite(n)) return fallback;
  return Math.min(max, Math.max(min, Math.round(n)));
}

/** Every read and write goes through here, so stored or pasted values can never break the engine. */
export function normalizeCustom(raw: unknown): CustomTheme {
  const o = raw && typeof raw === "object" ? (raw as Record<string, unknown>) : {};
  return {
    base: o.base === "light" ? "light" : "dark",
    accent: normalizeHex(o.accent) ?? DEFAULT_ACCENT,
    tint: intIn(o.tint, 0, 100, 0),
    warmth: intIn(o.warmth, -100, 100, 0),
    depth: intIn(o.depth, 0, 100, 50),
    success: normalizeHex(o.success),
    danger: normalizeHex(o.danger),
  };
}

export const sameCustom = (a: CustomTheme, b: CustomTheme): boolean =>
  a.base === b.base &&
  a.accent === b.accent &&
  a.tint === b.tint &&
  a.warmth === b.warmth &&
  a.depth === b.depth &&
  a.success === b.success &&
  a.danger === b.danger;

export const PRESETS: { name: string; theme: CustomTheme }[] = (
  [
    ["Lavender", "dark", "#9b7bea", 35, 0, 50],
    ["Matcha", "dark", "#6fbf73", 30, 20, 45],
    ["Ocean", "dark", "#2fb3c4", 45, -40, 55],
    ["Ember", "dark", "#f08a3c", 20, 50, 60],
    ["Midnight", "dark", "#5b8cff", 25, -60, 80],
    ["Sakura", "light", "#e0568f", 40, 20, 50],
    ["Mint", "light", "#1f9e88", 35, -10, 45],
    ["Paper", "light", "#b5562e", 10, 70, 30],
    ["Ink", "light", "#4767d6", 15, -30, 60],
  ] as const
).map(([name, base, accent, tint, warmth, depth]) => ({
  name,
  theme: { base, accent, tint, warmth, depth, success: null, danger: null },
}));

export type TokenSet = Record<string, string>;

/** Derives every token of a custom theme; text colours are searched until they meet their contrast minima. */
export function deriveCustomTokens(params: CustomTheme): TokenSet {
  const p = normalizeCustom(params);
  const dark = p.base === "dark";
  const dir: 1 | -1 = dark ? 1 : -1;
  const base = builtinTokens(dark ? "dark" : "light");
  const tintStrength = (p.tint / 100) * (dark ? 0.14 : 0.22);
  const warmStrength = (Math.abs(p.warmth) / 100) * (dark ? 0.1 : 0.13);
  const warm = (c: string, k = 1) => mix(c, p.warmth < 0 ? "#5279c0" : "#c08a52", warmStrength * k);
  const tinted = (c: string, k = 1) => mix(warm(c, k), p.accent, tintStrength * k);
  const depthFactor = p.depth <= 50 ? 0.3 + (0.7 * p.depth) / 50 : 1 + ((p.depth - 50) / 50) * 1.3;

  const bg = tinted(base["--bg"]);
  const layer = (c: string) => lightnessScaled(c, bg, depthFactor);
  const shell = layer(tinted(base["--shell"], dark ? 1 : 1.3));
  const panel = layer(tinted(base["--panel"], dark ? 1 : 0.5));
  const card = layer(tinted(base["--card"], dark ? 1 : 0.3));
  const card2 = layer(tinted(base["--card2"], 1.1));
  const surfaces = [bg, panel, card, card2];
  const accentCard = mix(card, p.accent, 0.14);

  const text = readable(warm(tinted(base["--text"], 0.25), 0.5), [...surfaces, accentCard], 7, dir);
  const dim = readable(tinted(base["--dim"], 0.6), surfaces, 4.5, dir);
  const faint = readable(mix(dim, dark ? bg : card2, 0.25), surfaces, 4.5, dir);

  const accent = readable(p.accent, [bg, card], 3, dir);
  const accentText = readable(p.accent, [...surfaces, accentCard], 4.5, dir);
  const accentSolid = readable(p.accent, ["#ffffff"], 4.5, -1);

  const green = readable(p.success ?? base["--green"], surfaces, 4.5, dir);
  const danger = readable(p.danger ?? base["--danger"], surfaces, 4.5, dir);
  const dangerSolid = p.danger ? readable(p.danger, ["#ffffff"], 4.5, -1) : base["--danger-solid"];
  const lineBase = dark ? mix("#ffffff", p.accent, tintStrength * 0.8) : text;

  return {
    "--accent": accent,
    "--accent-solid": accentSolid,
    "--accent-text": accentText,
    "--danger": danger,
    "--danger-solid": dangerSolid,
    "--green": green,
    "--shell": shell,
    "--bg": bg,
    "--panel": panel,
    "--card": card,
    "--card2": card2,
    "--line": withAlpha(lineBase, dark ? 0.09 : 0.12),
    "--image-outline": base["--image-outline"],
    "--text": text,
    "--dim": dim,
    "--faint": faint,
    "--reader-bg": dark ? mix(shell, bg, 0.3) : mix(card2, shell, 0.4),
    "--reader-page-bg": dark ? mix(shell, "#000000", 0.2) : mix(card2, shell, 0.7),
    "--reader-hair": withAlpha(lineBase, dark ? 0.08 : 0.14),
    "--on-accent": "#fff",
    "--overlay": withAlpha(lineBase, dark ? 0.07 : 0.05),
    "--overlay-strong": withAlpha(lineBase, dark ? 0.11 : 0.09),
    "--cover-ph": mix(card2, p.accent, dark ? 0.06 : 0.1),
    "--grad-card": mix(card, bg, 0.5),
    "--grad-card2": mix(card2, card, 0.5),
    "--shadow-1": dark ? "#00000035" : withAlpha(text, 0.08),
    "--shadow-2": dark ? "#00000050" : withAlpha(text, 0.15),
    "color-scheme": p.base,
  };
}

const HIGH_CONTRAST_OVERRIDDEN = ["--dim", "--faint", "--line"];

/** The style sheet of a derived theme; higher contrast still overrides dim, faint and line. */
export function customThemeCss(tokens: TokenSet): string {
  const main: string[] = [];
  const soft: string[] = [];
  for (const [k, v] of Object.entries(tokens)) (HIGH_CONTRAST_OVERRIDDEN.includes(k) ? soft : main).push(`${k}:${v};`);
  return (
    `:root[data-theme="custom"]{${main.join("")}}\n` +
    `:root[data-theme="custom"]:not(.high-contrast){${soft.join("")}}\n`
  );
}

export interface ContrastReport {
  rows: { label: string; ratio: number }[];
  ok: boolean;
}

export function contrastReport(t: TokenSet): ContrastReport {
  const rows = [
    { label: "Titles and main text", ratio: contrast(t["--text"], t["--bg"]) },
    {
      label: "Secondary text (dates, counts)",
      ratio: Math.min(contrast(t["--dim"], t["--card"]), contrast(t["--dim"], t["--card2"])),
    },
    {
      label: "Links and accent-coloured text",
      ratio: Math.min(contrast(t["--accent-text"], t["--card"]), contrast(t["--accent-text"], t["--bg"])),
    },
    { label: "Labels on coloured buttons", ratio: contrast("#ffffff", t["--accent-solid"]) },
  ];
  return { rows, ok: rows.every((r) => r.ratio >= 4.5) };
}

export const formatRatio = (r: number): string => `${r.toFixed(1)}:1`;

export const BAD_THEME_CODE = "That isn't a Pagelin theme code";

/** A short text that carries a custom theme. */
export function themeCode(params: CustomTheme): string {
  const p = normalizeCustom(params);
  const hex = (c: string | null) => (c ? c.slice(1) : "x");
  return `PLN2-${p.base[0]}-${p.accent.slice(1)}-${p.tint}-${p.warmth}-${p.depth}-${hex(p.success)}-${hex(p.danger)}`;
}

/** Reads a theme code (current or older form); throws the user's sentence for anything else. */
export function parseThemeCode(code: string): CustomTheme {
  const text = code.trim();
  const v2 = /^PLN2-([dl])-([0-9a-f]{6})-(\d{1,3})-(-?\d{1,3})-(\d{1,3})-([0-9a-f]{6}|x)-([0-9a-f]{6}|x)$/i.exec(text);
  if (v2) {
    const opt = (s: string) => (s.toLowerCase() === "x" ? null : s);
    return normalizeCustom({
      base: v2[1].toLowerCase() === "l" ? "light" : "dark",
      accent: v2[2],
      tint: Number(v2[3]),
      warmth: Number(v2[4]),
      depth: Number(v2[5]),
      success: opt(v2[6]),
      danger: opt(v2[7]),
    });
  }
  const v1 = /^PLN-([dl])-([0-9a-f]{6}|[0-9a-f]{3})-(\d{1,3})$/i.exec(text);
  if (v1)
    return normalizeCustom({
      base: v1[1].toLowerCase() === "l" ? "light" : "dark",
      accent: v1[2],
      tint: Number(v1[3]),
    });
  throw new Error(BAD_THEME_CODE);
}

const uniform = (rand: () => number, lo: number, hi: number) => lo + (hi - lo) * rand();

/** "⟳ Shuffle": a random accent, tint, warmth and depth on the given base. */
export function randomTheme(base: "dark" | "light", rand: () => number = Math.random): CustomTheme {
  const dark = base === "dark";
  const accent = gamutMap({
    l: dark ? uniform(rand, 0.64, 0.76) : uniform(rand, 0.55, 0.66),
    c: uniform(rand, 0.11, 0.19),
    h: uniform(rand, 0, 360),
  });
  return normalizeCustom({
    base,
    accent,
    tint: uniform(rand, 10, 60),
    warmth: uniform(rand, -60, 60),
    depth: uniform(rand, 30, 75),
  });
}

export interface SurfaceTokens {
  "--bg": string;
  "--panel": string;
  "--card": string;
  "--card2": string;
  "--reader-bg": string;
  "--text": string;
  "--dim": string;
  "--faint": string;
}

/**
 * Tokens that recolour the current theme around an accent (cover colours): "accent" keeps the surfaces and
 * makes the accent readable on them and on the reader; "page" also leans the surfaces toward the accent
 * and re-checks the text colours.
 */
export function accentOverrides(
  accent: string,
  current: SurfaceTokens,
  dark: boolean,
  mode: "accent" | "page",
): TokenSet {
  const dir: 1 | -1 = dark ? 1 : -1;
  const out: TokenSet = {};
  let surfaces = [current["--bg"], current["--panel"], current["--card"], current["--card2"]];
  if (mode === "page") {
    surfaces = surfaces.map((s) => mix(s, accent, dark ? 0.07 : 0.09));
    (["--bg", "--panel", "--card", "--card2"] as const).forEach((k, i) => (out[k] = surfaces[i]));
  } else {
    surfaces = [...surfaces, current["--reader-bg"]];
  }
  const accentCard = mix(surfaces[2], accent, 0.14);
  out["--accent"] = readable(accent, surfaces.slice(0, 3), 3, dir);
  out["--accent-text"] = readable(accent, [...surfaces, accentCard], 4.5, dir);
  out["--accent-solid"] = readable(accent, ["#ffffff"], 4.5, -1);
  if (mode === "page") {
    out["--text"] = readable(current["--text"], surfaces, 7, dir);
    out["--dim"] = readable(current["--dim"], surfaces, 4.5, dir);
    out["--faint"] = readable(current["--faint"], surfaces, 4.5, dir);
    out["--cover-glow"] = accent;
  }
  return out;
}
