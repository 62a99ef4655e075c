// The built-in themes' tokens. The dark values are also the root element's defaults.
export type BuiltinTheme = "dark" | "light" | "pink" | "blue";
export const BUILTIN_THEMES: BuiltinTheme[] = ["dark", "light", "pink", "blue"];

// Rows: variable, dark, light, pink, blue ("=" means the dark value).
const ROWS: [string, string, string, string, string][] = [
  ["--accent", "#ec5b46", "=", "#f0398a", "#468bec"],
  ["--accent-solid", "#d34330", "=", "#de237c", "#3075d4"],
  ["--accent-text", "#ee5d48", "#c33321", "#cd006e", "#5298fa"],
  ["--danger", "#ef6e7d", "#c2324d", "#c2324d", "="],
  ["--warning", "#f4b23e", "#8f5a00", "#8f5a00", "="],
  ["--danger-solid", "#d63c58", "=", "=", "="],
  ["--green", "#43c49b", "#007856", "#007856", "#43c49b"],
  ["--shell", "#0a0b0e", "#e9e3d8", "#ffd2e6", "#101824"],
  ["--bg", "#13151a", "#f7f4ee", "#fff0f6", "#18212f"],
  ["--panel", "#0f1116", "#ffffff", "#fffbfd", "#141d2b"],
  ["--card", "#1b1e26", "#ffffff", "#ffffff", "#1f293a"],
  ["--card2", "#23262f", "#efeae1", "#ffe3ee", "#263042"],
  ["--line", "#ffffff17", "#1e1a141f", "#db277724", "#e3eefc17"],
  ["--image-outline", "oklch(1 0 0 / .1)", "oklch(0 0 0 / .1)", "oklch(0 0 0 / .1)", "="],
  ["--text", "#eceae4", "#26231d", "#3a1f2b", "#eceae4"],
  ["--dim", "#9aa0ad", "#6b6459", "#8a5d70", "#939eb2"],
  ["--faint", "#898e94", "#6f695f", "#8a5b6f", "#9197a1"],
  ["--reader-bg", "#0c0d11", "#e8e2d6", "#ffe3ee", "#0f151e"],
  ["--reader-page-bg", "#08090c", "#ded7ca", "#ffd9e8", "#0c1119"],
  ["--reader-hair", "#ffffff14", "#1e1a1424", "#db27772e", "#e3eefc14"],
  ["--on-accent", "#fff", "#fff", "#fff", "#fff"],
  ["--overlay", "#ffffff12", "#26231d0d", "#3a1f2b0d", "#e3eefc12"],
  ["--overlay-strong", "#ffffff1c", "#26231d17", "#3a1f2b17", "#e3eefc1c"],
  ["--cover-ph", "#262019", "#e6ded1", "#ffd9e8", "#292b2e"],
  ["--grad-card", "#171a21", "#f3efe7", "#fff5fa", "#1c2535"],
  ["--grad-card2", "#191c23", "#ebe5da", "#ffeaf3", "#1e2737"],
  ["--shadow-1", "#00000035", "#2a251e14", "#3a1f2b14", "#00000035"],
  ["--shadow-2", "#00000050", "#2a251e26", "#3a1f2b26", "#00000050"],
];

const SCHEME: Record<BuiltinTheme, "dark" | "light"> = { dark: "dark", light: "light", pink: "light", blue: "dark" };

export function builtinTokens(theme: BuiltinTheme): Record<string, string> {
  const col = BUILTIN_THEMES.indexOf(theme) + 1;
  const out: Record<string, string> = {};
  for (const row of ROWS) out[row[0]] = row[col] === "=" ? row[1] : row[col];
  return out;
}

const declarations = (tokens: Record<string, string>) =>
  Object.entries(tokens)
    .map(([k, v]) => `${k}:${v};`)
    .join("");

/** The style sheet of the built-in themes, the theme-independent tokens and higher contrast. */
export function builtinThemeCss(): string {
  const independent = "--page-gutter:clamp(24px, 3vw, 56px);--art-score:#ffd479;--art-green:#43c49b;";
  let css = `:root{${declarations(builtinTokens("dark"))}color-scheme:dark;${independent}}\n`;
  for (const t of BUILTIN_THEMES)
    css += `:root[data-theme="${t}"]{${declarations(builtinTokens(t))}color-scheme:${SCHEME[t]};}\n`;
  // Comes last so it overrides every theme; the custom theme keeps these three out of its main rule.
  css +=
    ":root.high-contrast{--dim:var(--text);--faint:color-mix(in srgb, var(--text) 72%, transparent);" +
    "--line:color-mix(in srgb, var(--text) 42%, transparent);}\n";
  return css;
}
