// Stored appearance settings and how they are applied to the document.
import { readFlag, readInt, readJson, readText, removeKey, writeFlag, writeJson, writeText } from "../store/storage";
import {
  customThemeCss,
  deriveCustomTokens,
  INITIAL_CUSTOM,
  normalizeCustom,
  type CustomTheme,
  type SavedTheme,
} from "./custom";
import { builtinThemeCss, BUILTIN_THEMES, type BuiltinTheme } from "./tokens";
import { THEME_KEYS } from "../store/keys";

export type ThemeChoice = BuiltinTheme | "custom" | "auto";
export type ResolvedTheme = BuiltinTheme | "custom";
export const THEME_CHOICES: ThemeChoice[] = ["dark", "light", "pink", "blue", "custom", "auto"];

// ---- theme choice, custom parameters, saved themes, auto pair

export function readThemeChoice(): ThemeChoice {
  const v = readText(THEME_KEYS.theme);
  if (v === null) return "auto";
  return (THEME_CHOICES as string[]).includes(v) ? (v as ThemeChoice) : "dark";
}

export function writeThemeChoice(v: string): ThemeChoice {
  const choice = (THEME_CHOICES as string[]).includes(v) ? (v as ThemeChoice) : "dark";
  writeText(THEME_KEYS.theme, choice);
  return choice;
}

export function readCustom(): CustomTheme {
  const raw = readJson(THEME_KEYS.custom);
  return raw === null ? { ...INITIAL_CUSTOM } : normalizeCustom(raw);
}

export function writeCustom(p: CustomTheme): CustomTheme {
  const n = normalizeCustom(p);
  writeJson(THEME_KEYS.custom, n);
  return n;
}

export const cutName = (name: unknown): string => {
  const s = typeof name === "string" ? name.trim().slice(0, 40) : "";
  return s === "" ? "Untitled" : s;
};

export function readSaved(): SavedTheme[] {
  const raw = readJson(THEME_KEYS.saved);
  if (!Array.isArray(raw)) return [];
  return raw
    .filter((e) => e && typeof e === "object" && typeof (e as { id?: unknown }).id === "string")
    .map((e) => ({ ...normalizeCustom(e), id: (e as SavedTheme).id, name: cutName((e as SavedTheme).name) }));
}

export function writeSaved(list: SavedTheme[]): SavedTheme[] {
  const n = list.map((e) => ({ ...normalizeCustom(e), id: e.id, name: cutName(e.name) }));
  writeJson(THEME_KEYS.saved, n);
  return n;
}

export function newSavedId(rand: () => number = Math.random): string {
  let id = "";
  for (let i = 0; i < 8; i++) id += Math.floor(rand() * 36).toString(36);
  return id;
}

export interface AutoPair {
  light: string;
  dark: string;
}

const pairEntry = (v: unknown, fallback: string) =>
  typeof v === "string" && v.length >= 1 && v.length <= 59 ? v : fallback;

export function readAutoPair(): AutoPair {
  const raw = readJson(THEME_KEYS.autoPair);
  const o = raw && typeof raw === "object" ? (raw as Record<string, unknown>) : {};
  return { light: pairEntry(o.light, "light"), dark: pairEntry(o.dark, "dark") };
}

export function writeAutoPair(p: AutoPair): AutoPair {
  const n = { light: pairEntry(p.light, "light"), dark: pairEntry(p.dark, "dark") };
  writeJson(THEME_KEYS.autoPair, n);
  return n;
}

// ---- resolving and applying

export const systemPrefersLight = (): boolean => {
  try {
    return window.matchMedia?.("(prefers-color-scheme: light)").matches ?? false;
  } catch {
    return false;
  }
};

export interface Resolution {
  theme: ResolvedTheme;
  custom: CustomTheme | null; // the parameters to derive when the theme is custom
}

export function resolveTheme(
  choice: string,
  state: { custom: CustomTheme; saved: SavedTheme[]; pair: AutoPair; light: boolean },
): Resolution {
  const byPreference: ResolvedTheme = state.light ? "light" : "dark";
  let value = choice === "auto" ? (state.light ? state.pair.light : state.pair.dark) : choice;
  if (value.startsWith("saved:")) {
    const found = state.saved.find((s) => s.id === value.slice(6));
    return found ? { theme: "custom", custom: normalizeCustom(found) } : { theme: byPreference, custom: null };
  }
  if (value === "custom") return { theme: "custom", custom: state.custom };
  if (!(BUILTIN_THEMES as string[]).includes(value)) value = "dark";
  return { theme: value as BuiltinTheme, custom: null };
}

const CUSTOM_STYLE_ID = "pagelin-custom-theme";
const BUILTIN_STYLE_ID = "pagelin-theme-tokens";

function styleElement(id: string): HTMLStyleElement {
  let el = document.getElementById(id) as HTMLStyleElement | null;
  if (!el) {
    el = document.createElement("style");
    el.id = id;
    document.head.appendChild(el);
  }
  return el;
}

/** Listeners re-applying something that depends on the theme (the background picture). */
const afterApply = new Set<() => void>();
export function onThemeApplied(cb: () => void): () => void {
  afterApply.add(cb);
  return () => afterApply.delete(cb);
}

export function applyTheme(r: Resolution): void {
  const builtin = styleElement(BUILTIN_STYLE_ID);
  if (!builtin.textContent) builtin.textContent = builtinThemeCss();
  if (r.theme === "custom" && r.custom)
    styleElement(CUSTOM_STYLE_ID).textContent = customThemeCss(deriveCustomTokens(r.custom));
  document.documentElement.setAttribute("data-theme", r.theme);
  for (const cb of [...afterApply]) {
    try {
      cb();
    } catch {
      /* ignored */
    }
  }
}

export function applyStoredTheme(): Resolution {
  const r = resolveTheme(readThemeChoice(), {
    custom: readCustom(),
    saved: readSaved(),
    pair: readAutoPair(),
    light: systemPrefersLight(),
  });
  applyTheme(r);
  return r;
}

// ---- fonts

export type FontChoice = "zen" | "system" | "rounded" | "serif" | "mono";
export const FONTS: { value: FontChoice; label: string; note?: string; stack: string }[] = [
  { value: "zen", label: "Pagelin", note: "default", stack: '"Zen Kaku Gothic New", system-ui, sans-serif' },
  { value: "system", label: "System", stack: 'system-ui, -apple-system, "Segoe UI", Roboto, sans-serif' },
  {
    value: "rounded",
    label: "Rounded",
    note: "from your system",
    stack:
      'ui-rounded, "SF Pro Rounded", "Hiragino Maru Gothic ProN", "Arial Rounded MT Bold", "Nunito", system-ui, sans-serif',
  },
  {
    value: "serif",
    label: "Serif",
    note: "from your system",
    stack: 'ui-serif, "New York", "Iowan Old Style", Georgia, "Times New Roman", serif',
  },
  { value: "mono", label: "Mono", stack: '"JetBrains Mono", ui-monospace, monospace' },
];

export function readFont(): FontChoice {
  const v = readText(THEME_KEYS.font);
  return FONTS.some((f) => f.value === v) ? (v as FontChoice) : "zen";
}

export function applyFont(f: FontChoice): void {
  const stack = (FONTS.find((x) => x.value === f) ?? FONTS[0]).stack;
  document.documentElement.style.setProperty("--font-ui", stack);
}

export function writeFont(f: FontChoice): void {
  writeText(THEME_KEYS.font, f);
  applyFont(f);
}

// ---- accessibility

export const readUiScale = (): number => readInt(THEME_KEYS.uiScale, 80, 150, 100);

export function writeUiScale(v: number): number {
  const n = Math.min(150, Math.max(80, Math.round(v)));
  writeText(THEME_KEYS.uiScale, String(n));
  applyUiScale(n);
  return n;
}

export function applyUiScale(size: number): void {
  const root = document.getElementById("root");
  if (root) root.style.setProperty("zoom", size === 100 ? "" : String(size / 100));
}

/** "1" on, "0" off, absent: follow the system preference. */
export function readReduceMotion(): boolean | null {
  const v = readText(THEME_KEYS.reduceMotion);
  return v === "1" ? true : v === "0" ? false : null;
}

export function writeReduceMotion(v: boolean | null): void {
  if (v === null) removeKey(THEME_KEYS.reduceMotion);
  else writeFlag(THEME_KEYS.reduceMotion, v);
  applyA11y();
}

export const readHighContrast = (): boolean => readFlag(THEME_KEYS.contrast, false);
export function writeHighContrast(on: boolean): void {
  writeFlag(THEME_KEYS.contrast, on);
  applyA11y();
}

export const systemPrefersReducedMotion = (): boolean => {
  try {
    return window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
  } catch {
    return false;
  }
};

export const reducedMotion = (): boolean => readReduceMotion() ?? systemPrefersReducedMotion();

export function applyA11y(): void {
  const root = document.documentElement;
  root.classList.toggle("reduce-motion", reducedMotion());
  root.classList.toggle("high-contrast", readHighContrast());
  applyUiScale(readUiScale());
}

/** Before the first render: the stored font, theme and accessibility settings. */
export function applyStoredAppearance(): void {
  applyFont(readFont());
  applyStoredTheme();
  applyA11y();
}
