// The colour engine, custom themes, theme codes, and resolving the stored choice.
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  contrast,
  gamutMap,
  hexToOklch,
  mix,
  normalizeHex,
  readable,
  scrimOpacity,
  withAlpha,
} from "../src/theme/colour";
import {
  accentOverrides,
  BAD_THEME_CODE,
  contrastReport,
  customThemeCss,
  deriveCustomTokens,
  normalizeCustom,
  parseThemeCode,
  PRESETS,
  randomTheme,
  themeCode,
  type CustomTheme,
} from "../src/theme/custom";
import {
  readAutoPair,
  readCustom,
  readFont,
  readSaved,
  readThemeChoice,
  readUiScale,
  resolveTheme,
  writeThemeChoice,
} from "../src/theme/settings";
import { builtinThemeCss } from "../src/theme/tokens";

const hexArb = fc
  .tuple(fc.integer({ min: 0, max: 255 }), fc.integer({ min: 0, max: 255 }), fc.integer({ min: 0, max: 255 }))
  .map((c) => "#" + c.map((v) => v.toString(16).padStart(2, "0")).join(""));

const customArb: fc.Arbitrary<CustomTheme> = fc.record({
  base: fc.constantFrom("dark" as const, "light" as const),
  accent: hexArb,
  tint: fc.integer({ min: 0, max: 100 }),
  warmth: fc.integer({ min: -100, max: 100 }),
  depth: fc.integer({ min: 0, max: 100 }),
  success: fc.option(hexArb, { nil: null }),
  danger: fc.option(hexArb, { nil: null }),
});

describe("colour primitives", () => {
  it("normalises hex colours", () => {
    const cases: [unknown, string | null][] = [
      ["ABC", "#aabbcc"],
      ["#AbCdEf", "#abcdef"],
      ["  12ab34 ", "#12ab34"],
      ["#abcd", null],
      ["red", null],
      [42, null],
    ];
    for (const [input, want] of cases) expect(normalizeHex(input), String(input)).toBe(want);
  });

  // The light and dark themes' text and dim text over their page colours.
  const LIGHT = { texts: ["#26231d", "#6b6459"], page: "#f7f4ee" };
  const DARK = { texts: ["#eceae4", "#9aa0ad"], page: "#13151a" };
  it.each([
    ["light text over a dark cover", LIGHT, ["#1a1030", "#402020"], 0.85, 0.95],
    ["light text over a pale cover", LIGHT, ["#f0f0e8", "#e8ecf4"], 0, 0],
    ["light text over a mixed cover: the darkest tone decides", LIGHT, ["#f0f0e8", "#202020"], 0.85, 0.95],
    ["dark text over a dimmed cover", DARK, ["#302820", "#0a0a0a"], 0, 0],
    ["dark text over a dimmed white cover", DARK, ["#8c8c8c"], 0.6, 0.8],
    ["dark text over a white banner", DARK, ["#ffffff"], 0.8, 0.95],
  ])("a page-coloured scrim for %s", (_, theme, art, least, most) => {
    const a = scrimOpacity(theme.texts, theme.page, art, 4.5);
    expect(a).toBeGreaterThanOrEqual(least);
    expect(a).toBeLessThanOrEqual(most);
    // Every text reads at the answer, and a thinner scrim would leave one short.
    const reads = (x: number) => art.every((c) => theme.texts.every((t) => contrast(t, mix(c, theme.page, x)) >= 4.5));
    expect(reads(a)).toBe(true);
    if (a > 0) expect(reads(a - 0.01)).toBe(false);
  });

  it("gives a full scrim when even the bare page falls short", () => {
    expect(scrimOpacity(["#777777"], "#808080", ["#8a8a8a"], 4.5)).toBe(1);
  });

  it("measures contrast the WCAG way and mixes per channel", () => {
    expect(contrast("#000000", "#ffffff")).toBeCloseTo(21, 5);
    expect(contrast("#777777", "#777777")).toBe(1);
    expect(mix("#000000", "#ffffff", 0.5)).toBe("#808080");
    expect(withAlpha("#ffffff", 0.09)).toBe("#ffffff17");
  });

  it("round-trips displayable colours through OKLCH", () => {
    fc.assert(
      fc.property(hexArb, (hex) => {
        const back = gamutMap(hexToOklch(hex));
        const diff = [1, 3, 5].map((i) =>
          Math.abs(parseInt(back.slice(i, i + 2), 16) - parseInt(hex.slice(i, i + 2), 16)),
        );
        return Math.max(...diff) <= 1;
      }),
    );
  });

  it("moves lightness until the minimum is met, or falls back to black or white", () => {
    const r = readable("#fff8a0", ["#ffffff", "#f7f4ee"], 4.5, -1);
    expect(contrast(r, "#ffffff")).toBeGreaterThanOrEqual(4.5);
    expect(readable("#808080", ["#808080"], 22, 1)).toBe("#ffffff");
    expect(readable("#808080", ["#808080"], 22, -1)).toBe("#000000");
  });
});

describe("custom themes", () => {
  it("normalises parameters on every read and write", () => {
    expect(
      normalizeCustom({
        base: "sepia",
        accent: "ABC",
        tint: 40.6,
        warmth: 300,
        depth: -4,
        success: "nope",
        danger: "f00",
      }),
    ).toEqual({
      base: "dark",
      accent: "#aabbcc",
      tint: 41,
      warmth: 100,
      depth: 0,
      success: null,
      danger: "#ff0000",
    });
    expect(normalizeCustom(null)).toEqual({
      base: "dark",
      accent: "#9b7bea",
      tint: 0,
      warmth: 0,
      depth: 50,
      success: null,
      danger: null,
    });
  });

  it("meets every contrast minimum for any parameters, or ends at black or white", () => {
    fc.assert(
      fc.property(customArb, (p) => {
        const t = deriveCustomTokens(p);
        const dir = normalizeCustom(p).base === "dark" ? "#ffffff" : "#000000";
        const surfaces = [t["--bg"], t["--panel"], t["--card"], t["--card2"]];
        const accentCard = mix(t["--card"], normalizeCustom(p).accent, 0.14);
        // The search moves lightness toward white (dark base) or black (light base); when no step is
        // enough it ends at that extreme, which is the most contrast the surfaces allow.
        const meets = (c: string, bgs: string[], min: number, extreme = dir) =>
          bgs.every((b) => contrast(c, b) >= min) || c === extreme;
        return (
          meets(t["--text"], [...surfaces, accentCard], 7) &&
          meets(t["--dim"], surfaces, 4.5) &&
          meets(t["--faint"], surfaces, 4.5) &&
          meets(t["--accent"], [t["--bg"], t["--card"]], 3) &&
          meets(t["--accent-text"], [...surfaces, accentCard], 4.5) &&
          meets(t["--accent-solid"], ["#ffffff"], 4.5, "#000000") &&
          meets(t["--green"], surfaces, 4.5) &&
          meets(t["--danger"], surfaces, 4.5) &&
          contrastReport(t).ok
        );
      }),
      { numRuns: 300 },
    );
  });

  it("keeps a very light accent readable on the light base", () => {
    const t = deriveCustomTokens({
      base: "light",
      accent: "#fffff0",
      tint: 100,
      warmth: 100,
      depth: 100,
      success: null,
      danger: null,
    });
    for (const s of ["--bg", "--panel", "--card", "--card2"])
      expect(contrast(t["--accent-text"], t[s])).toBeGreaterThanOrEqual(4.5);
  });

  it("recolours around a cover's accent, keeping text readable on the leaned surfaces", () => {
    const dark = {
      "--bg": "#13151a",
      "--panel": "#0f1116",
      "--card": "#1b1e26",
      "--card2": "#23262f",
      "--reader-bg": "#0c0d11",
      "--text": "#eceae4",
      "--dim": "#9aa0ad",
      "--faint": "#898e94",
    };
    const accentOnly = accentOverrides("#203040", dark, true, "accent");
    expect(Object.keys(accentOnly)).toEqual(["--accent", "--accent-text", "--accent-solid"]);
    for (const s of ["--bg", "--panel", "--card", "--card2", "--reader-bg"] as const)
      expect(contrast(accentOnly["--accent-text"], dark[s])).toBeGreaterThanOrEqual(4.5);
    const page = accentOverrides("#e0568f", dark, true, "page");
    expect(page["--bg"]).toBe(mix("#13151a", "#e0568f", 0.07));
    expect(page["--cover-glow"]).toBe("#e0568f");
    for (const s of ["--bg", "--panel", "--card", "--card2"]) {
      expect(contrast(page["--text"], page[s])).toBeGreaterThanOrEqual(7);
      expect(contrast(page["--dim"], page[s])).toBeGreaterThanOrEqual(4.5);
    }
    expect(contrast(page["--accent-solid"], "#ffffff")).toBeGreaterThanOrEqual(4.5);
  });

  it("lets higher contrast override dim, faint and line", () => {
    const css = customThemeCss(deriveCustomTokens(PRESETS[0].theme));
    const [main, soft] = css.trim().split("\n");
    expect(main.startsWith(':root[data-theme="custom"]{')).toBe(true);
    expect(main).not.toMatch(/--dim:|--faint:|--line:/);
    expect(soft.startsWith(':root[data-theme="custom"]:not(.high-contrast){')).toBe(true);
    for (const re of [/--dim:#[0-9a-f]{6};/, /--faint:#[0-9a-f]{6};/, /--line:#[0-9a-f]{8};/]) expect(soft).toMatch(re);
    expect(builtinThemeCss()).toContain(":root.high-contrast{--dim:var(--text);");
  });

  it("shuffles within the stated ranges", () => {
    fc.assert(
      fc.property(
        fc.constantFrom("dark" as const, "light" as const),
        fc.infiniteStream(fc.double({ min: 0, max: 0.999999, noNaN: true })),
        (base, stream) => {
          const it = stream[Symbol.iterator]();
          const t = randomTheme(base, () => it.next().value as number);
          return (
            t.base === base &&
            t.tint >= 10 &&
            t.tint <= 60 &&
            t.warmth >= -60 &&
            t.warmth <= 60 &&
            t.depth >= 30 &&
            t.depth <= 75
          );
        },
      ),
      { numRuns: 50 },
    );
  });
});

describe("theme codes", () => {
  it("round-trip every custom theme", () => {
    fc.assert(
      fc.property(
        customArb,
        (p) => JSON.stringify(parseThemeCode(themeCode(p))) === JSON.stringify(normalizeCustom(p)),
      ),
    );
  });

  it("read both forms, case-insensitively, and refuse anything else", () => {
    expect(parseThemeCode("PLN-l-ff0000-20")).toEqual({
      base: "light",
      accent: "#ff0000",
      tint: 20,
      warmth: 0,
      depth: 50,
      success: null,
      danger: null,
    });
    expect(parseThemeCode("pln2-D-2FB3C4-45--40-55-X-c2324d")).toEqual({
      base: "dark",
      accent: "#2fb3c4",
      tint: 45,
      warmth: -40,
      depth: 55,
      success: null,
      danger: "#c2324d",
    });
    expect(themeCode(PRESETS[2].theme)).toBe("PLN2-d-2fb3c4-45--40-55-x-x");
    for (const bad of [
      "",
      "PLN2-d-2fb3c4-45-0",
      "PLN3-d-2fb3c4-1-2-3-x-x",
      "PLN-d-2fb3c4-1000",
      "PLN2-q-2fb3c4-1-2-3-x-x",
    ])
      expect(() => parseThemeCode(bad), bad).toThrow(BAD_THEME_CODE);
  });
});

describe("the stored theme", () => {
  const state = (light: boolean) => ({ custom: normalizeCustom({}), saved: [], pair: readAutoPair(), light });

  it("is auto when absent, resolved by the system preference and the pair", () => {
    expect(readThemeChoice()).toBe("auto");
    expect(resolveTheme("auto", state(true))).toEqual({ theme: "light", custom: null });
    expect(resolveTheme("auto", state(false))).toEqual({ theme: "dark", custom: null });
  });

  it("falls back by the system preference when the pair names a deleted saved theme", () => {
    const pair = { light: "saved:gone1234", dark: "saved:gone1234" };
    expect(resolveTheme("auto", { ...state(true), pair }).theme).toBe("light");
    expect(resolveTheme("saved:gone1234", { ...state(false), pair }).theme).toBe("dark");
    const saved = [{ ...normalizeCustom({ accent: "#123456" }), id: "abcd1234", name: "Mine" }];
    expect(resolveTheme("saved:abcd1234", { ...state(true), saved })).toEqual({
      theme: "custom",
      custom: normalizeCustom({ accent: "#123456" }),
    });
  });

  it("survives foreign values and a throwing storage", () => {
    localStorage.setItem("pagelin.theme", "neon");
    localStorage.setItem("pagelin.theme.custom", "{not json");
    localStorage.setItem(
      "pagelin.theme.saved",
      JSON.stringify([{ name: "no id" }, { id: "x1", name: "", tint: 500 }, 7]),
    );
    localStorage.setItem("pagelin.theme.autoPair", JSON.stringify({ light: "", dark: "x".repeat(60) }));
    localStorage.setItem("pagelin.theme.font", "comic");
    localStorage.setItem("pagelin.a11y.uiScale", "175");
    expect(readThemeChoice()).toBe("dark");
    expect(readCustom().accent).toBe("#9b7bea");
    expect(readSaved()).toEqual([{ ...normalizeCustom({ tint: 100 }), id: "x1", name: "Untitled" }]);
    expect(readAutoPair()).toEqual({ light: "light", dark: "dark" });
    expect(readFont()).toBe("zen");
    expect(readUiScale()).toBe(100);
    expect(writeThemeChoice("sepia")).toBe("dark");

    const get = Storage.prototype.getItem;
    Storage.prototype.getItem = () => {
      throw new Error("SecurityError");
    };
    try {
      expect(readThemeChoice()).toBe("auto");
      expect(readCustom().tint).toBe(35);
    } finally {
      Storage.prototype.getItem = get;
    }
  });
});
