// Colours from pictures: the palette, the background picture's settings, floor and processed copies, and
// the cover accents.
import "fake-indexeddb/auto";
import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { contrast, gamutMap, hexToOklch, mix } from "../src/theme/colour";
import { paletteOf } from "../src/theme/palette";
import { kvPut } from "../src/store/kv";
import { freshModuleState } from "../src/store/moduleState";

vi.mock("../src/theme/pictureCanvas", async (real) => ({
  ...(await real<typeof import("../src/theme/pictureCanvas")>()),
  preparePicture: vi.fn(),
  processPicture: vi.fn(),
  sampleImage: vi.fn(),
}));
const canvas = await import("../src/theme/pictureCanvas");
const backdrop = await import("../src/theme/backdrop");
const covers = await import("../src/theme/coverColours");

const RED = gamutMap({ l: 0.6, c: 0.2, h: 25 });
const BLUE = gamutMap({ l: 0.6, c: 0.15, h: 260 });
const NEAR_RED = gamutMap({ l: 0.6, c: 0.2, h: 40 });

beforeEach(() => {
  vi.mocked(canvas.processPicture).mockImplementation(async () => new Blob(["x"]));
  vi.mocked(canvas.preparePicture).mockImplementation(async (f) => f);
  vi.mocked(canvas.sampleImage).mockResolvedValue([]);
  URL.createObjectURL = vi.fn(() => `blob:test/${Math.random()}`);
  URL.revokeObjectURL = vi.fn();
});
afterEach(() => {
  vi.clearAllMocks();
  backdrop.dropProcessed();
});

describe("palette", () => {
  it.each<[string, string[], number, number]>([
    ["pure grey has none", Array(50).fill("#808080"), 5, 0],
    ["near-black and near-white have none", [...Array(20).fill("#050505"), ...Array(20).fill("#fefefe")], 5, 0],
    ["two distant hues give two colours", [...Array(30).fill(RED), ...Array(10).fill(BLUE)], 5, 2],
    ["hues within 25° give one", [...Array(30).fill(RED), ...Array(10).fill(NEAR_RED)], 5, 1],
    ["at most k", [...Array(30).fill(RED), ...Array(10).fill(BLUE)], 1, 1],
  ])("%s", (_n, samples, k, count) => {
    expect(paletteOf(samples, k)).toHaveLength(count);
  });

  it("puts the strongest hue first and keeps colours in the clamped range", () => {
    const dark = gamutMap({ l: 0.3, c: 0.3, h: 260 });
    const [first, second] = paletteOf([...Array(10).fill(RED), ...Array(40).fill(dark)], 5);
    const blue = hexToOklch(first);
    expect(blue.h).toBeGreaterThan(230);
    expect(blue.l).toBeGreaterThan(0.57);
    expect(blue.c).toBeLessThanOrEqual(0.201);
    expect(hexToOklch(second).h).toBeLessThan(45);
  });
});

describe("background picture settings", () => {
  it.each<[string, string | null, Partial<import("../src/theme/backdrop").BackdropSettings>]>([
    ["nothing stored", null, backdrop.DEFAULT_BACKDROP],
    ["unreadable", "{oops", backdrop.DEFAULT_BACKDROP],
    ["a list", "[1]", backdrop.DEFAULT_BACKDROP],
    [
      "rounded and clamped",
      '{"on":true,"strength":40.6,"blur":99,"position":"left","glass":"yes"}',
      { on: true, strength: 41, blur: 30, position: "center", glass: false },
    ],
    ["below range", '{"strength":-5,"blur":-1,"position":"bottom"}', { strength: 0, blur: 0, position: "bottom" }],
  ])("%s", (_n, stored, expected) => {
    if (stored !== null) localStorage.setItem("pagelin.theme.backdrop", stored);
    expect(backdrop.readBackdrop()).toMatchObject(expected);
  });

  it("reads stats only with a sample list", () => {
    localStorage.setItem("pagelin.theme.backdrop.stats", '{"samples":"no"}');
    expect(backdrop.readStats()).toBeNull();
    localStorage.setItem("pagelin.theme.backdrop.stats", '{"samples":["#fff", 3]}');
    expect(backdrop.readStats()).toEqual({ samples: ["#ffffff"], lightness: 0.5, palette: [] });
  });

  it("thins the samples to about 256 and has no palette for a grey picture", () => {
    const stats = backdrop.statsOf(Array(1000).fill("#777777"));
    expect(stats.samples).toHaveLength(Math.ceil(1000 / 3));
    expect(stats.palette).toEqual([]);
    expect(backdrop.statsOf([]).lightness).toBe(0.5);
  });
});

describe("readability floor", () => {
  const white = { samples: ["#ffffff", "#f0f0f0"], lightness: 0.98, palette: [] };
  it("keeps a scrim under a bright picture on the dark theme even at full strength", () => {
    const floor = backdrop.readabilityFloor(white, "dark", "#13151a", ["#898e94", "#ee5d48"]);
    expect(floor).toBeGreaterThan(0);
    expect(floor).toBeLessThan(1);
    expect(backdrop.scrimOpacity(100, floor)).toBe(floor);
    expect(backdrop.strengthLimit(floor)).toBeLessThan(100);
  });

  it.each<[string, Parameters<typeof backdrop.readabilityFloor>, number]>([
    ["no stats", [null, "dark", "#13151a", ["#ffffff"]], 0],
    ["unreadable background", [white, "dark", null, ["#ffffff"]], 0.6],
    [
      "a dark picture under light text needs nothing",
      [{ samples: ["#000000"], lightness: 0, palette: [] }, "dark", "#13151a", ["#eceae4"]],
      0,
    ],
  ])("%s", (_n, args, expected) => {
    expect(backdrop.readabilityFloor(...args)).toBe(expected);
  });

  it("is the least mix that reaches 4.6:1", () => {
    const floor = backdrop.readabilityFloor(white, "dark", "#13151a", ["#898e94"]);
    const processed = "#4d4d4d";
    expect(contrast(mix(processed, "#13151a", floor), "#898e94")).toBeGreaterThanOrEqual(4.6);
    expect(contrast(mix(processed, "#13151a", floor - 0.01), "#898e94")).toBeLessThan(4.6);
  });
});

describe("processed copies and the picture", () => {
  it("process once per scheme and again only after the picture changes", async () => {
    await kvPut("theme.backdrop.image", new Blob(["jpeg"]));
    const dark = await backdrop.processedUrl("dark");
    await backdrop.processedUrl("light");
    expect(await backdrop.processedUrl("dark")).toBe(dark);
    await backdrop.processedUrl("light");
    expect(vi.mocked(canvas.processPicture).mock.calls.map((c) => c[1])).toEqual(["dark", "light"]);
    backdrop.dropProcessed();
    expect(await backdrop.processedUrl("dark")).not.toBe(dark);
    expect(URL.revokeObjectURL).toHaveBeenCalled();
  });

  it("gives no copy without a picture and retries after a failed one", async () => {
    await kvPut("theme.backdrop.image", null);
    expect(await backdrop.processedUrl("dark")).toBeNull();
    backdrop.dropProcessed();
    await kvPut("theme.backdrop.image", new Blob(["jpeg"]));
    vi.mocked(canvas.processPicture).mockRejectedValueOnce(new Error("decode"));
    await expect(backdrop.processedUrl("dark")).rejects.toThrow();
    expect(await backdrop.processedUrl("dark")).toMatch(/^blob:/);
  });

  it("a file that will not decode leaves the settings alone and says so", async () => {
    vi.mocked(canvas.preparePicture).mockRejectedValue(new Error("bad"));
    await expect(backdrop.setPicture(new Blob(["not a picture"]))).rejects.toThrow(
      "That file couldn't be opened as a picture.",
    );
    expect(localStorage.getItem("pagelin.theme.backdrop")).toBeNull();
    expect(localStorage.getItem("pagelin.theme.backdrop.stats")).toBeNull();
  });

  it("setting and removing a picture turn it on and off with its stats", async () => {
    vi.mocked(canvas.sampleImage).mockResolvedValue([...Array(30).fill(RED), ...Array(30).fill("#ffffff")]);
    const stats = await backdrop.setPicture(new Blob(["jpeg"]));
    expect(stats.palette[0]).toBeTruthy();
    expect(vi.mocked(canvas.sampleImage).mock.calls[0][1]).toBe(32);
    expect(backdrop.readBackdrop().on).toBe(true);
    expect(backdrop.readStats()).toEqual(stats);
    await backdrop.removePicture();
    expect(backdrop.readBackdrop().on).toBe(false);
    expect(backdrop.readStats()).toBeNull();
  });
});

describe("cover colours", () => {
  const series = {
    id: "s1",
    title: "Berserk",
    cover: "https://img.test/c.jpg",
    fallbackCover: "reader://localhost/cover",
  };

  it("try the fallback cover first, remember the answer, and give nothing for covers that fail", async () => {
    vi.mocked(canvas.sampleImage).mockImplementation(async (a) => (a === series.cover ? Array(20).fill(RED) : []));
    const accent = await covers.findAccent(series);
    expect(accent).toBeTruthy();
    expect(vi.mocked(canvas.sampleImage).mock.calls.map((c) => c[0])).toEqual([series.fallbackCover, series.cover]);
    expect(JSON.parse(localStorage.getItem("pagelin.coverAccents")!)).toEqual({ [covers.coverKey(series)]: accent });
    freshModuleState();
    expect(await covers.findAccent(series)).toBe(accent);
    expect(canvas.sampleImage).toHaveBeenCalledTimes(2);

    vi.mocked(canvas.sampleImage).mockResolvedValue([]);
    expect(await covers.findAccent({ ...series, id: "s2" })).toBeNull();
    expect(Object.keys(JSON.parse(localStorage.getItem("pagelin.coverAccents")!))).toHaveLength(1);
  });

  it("keep 400 accents, dropping the oldest and moving a re-written one to the end", () => {
    for (let i = 0; i < 400; i++) covers.rememberAccent(`k${i}`, "#112233");
    covers.rememberAccent("k0", "#445566");
    covers.rememberAccent("k400", "#778899");
    const keys = Object.keys(JSON.parse(localStorage.getItem("pagelin.coverAccents")!));
    expect(keys).toHaveLength(400);
    expect(keys[0]).toBe("k2");
    expect(keys.slice(-2)).toEqual(["k0", "k400"]);
  });

  function Page({ s, into }: { s: typeof series | null; into: (o: Record<string, string>) => void }) {
    into(covers.useCoverColours(s, "page"));
    return null;
  }

  it("override the page's colours only while the setting is on and a cover gives an accent", async () => {
    let got: Record<string, string> = {};
    vi.mocked(canvas.sampleImage).mockResolvedValue(Array(20).fill(RED));
    render(<Page s={series} into={(o) => (got = o)} />);
    await act(async () => {});
    expect(got["--accent"]).toBeTruthy();
    expect(got["--bg"]).toBeTruthy();
    act(() => covers.writeCoverColours(false));
    await act(async () => {});
    expect(got).toEqual({});
  });

  it("leave the theme alone when the cover never loads", async () => {
    let got: Record<string, string> = { unset: "1" };
    vi.mocked(canvas.sampleImage).mockResolvedValue([]);
    render(<Page s={series} into={(o) => (got = o)} />);
    await act(async () => {});
    expect(got).toEqual({});
  });
});

describe("sampling addresses", () => {
  it.each([
    ["https://img.test/c.jpg", "https://img.test/c.jpg?cx=1"],
    ["/api/covers/image?url=x", "/api/covers/image?url=x&cx=1"],
    ["blob:https://app/1", "blob:https://app/1"],
    ["data:image/png;base64,AA", "data:image/png;base64,AA"],
  ])("%s", (given, expected) => expect(canvas.withCrossOriginFlag(given)).toBe(expected));
});
