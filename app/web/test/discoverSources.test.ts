// Comparing a source's chapter list with the plan: the whole-volume test, missing and extra chapters,
// systematic renumbering, the badges and lines, and the address of the series on its source.
import { describe, expect, it } from "vitest";
import type { Volume } from "../src/discover/planModel";
import {
  badgeOf,
  compare,
  lineOf,
  listingOf,
  mangaAddress,
  numberedDifferently,
  type Comparison,
  type SourceListing,
} from "../src/discover/sourceCompare";
import { seriesPath } from "../src/catalog/matching";
import type { CatalogueSeries } from "../src/catalog/types";
import { checkSource, type RowTools } from "../src/discover/useSourceRows";
import { seriesPin, setSeriesPin, SOURCE_PIN_EVENT } from "../src/downloads/matching";

const range = (a: number, b: number) => Array.from({ length: b - a + 1 }, (_, i) => a + i);
const plan12: Volume[] = [
  { n: 1, chapters: range(1, 4) },
  { n: 2, chapters: range(5, 8) },
  { n: 3, chapters: range(9, 12) },
];
const names = (vol: number, other: string[]) => [
  ...Array.from({ length: vol }, (_, i) => ({ name: `Volume ${i + 1}`, chapter_number: i + 1 })),
  ...other.map((name, i) => ({ name, chapter_number: 100 + i })),
];
const chapters = (ns: number[]): SourceListing => ({ numbers: ns, wholeVolumes: false });

describe("reading a source's list", () => {
  it.each([
    ["80 % named as volumes", names(8, ["Extra", "Omake"]), true],
    [
      "79 % named as volumes",
      [...names(79, []), ...Array.from({ length: 21 }, () => ({ name: "Side story", chapter_number: 0 }))],
      false,
    ],
    ["one Chapter 1 among volumes", names(9, ["  Chapter 1"]), false],
    ["Vol. and vol forms", [{ name: "VOL. 1" }, { name: "vol 2" }, { name: "Volume 3" }], true],
    ["ch. forms", [{ name: "Vol. 1" }, { name: "Ch. 2" }], false],
    ["nothing listed", [], false],
  ])("whole volumes: %s", (_, list, whole) => {
    expect(listingOf(list).wholeVolumes).toBe(whole);
  });

  it("keeps the distinct finite numbers in order", () => {
    const list = [3, NaN, -1, 2, 2, Infinity, "4", 10.5].map((n) => ({ name: "c", chapter_number: n }));
    expect(listingOf(list).numbers).toEqual([-1, 2, 3, 10.5]);
  });
});

describe("comparing with the plan", () => {
  it.each<[string, Volume[], SourceListing, Partial<Comparison>]>([
    ["a chapter source with everything", plan12, chapters(range(1, 12)), { missing: [], extra: [] }],
    ["missing and extra", plan12, chapters([...range(1, 10), 13, 14]), { missing: [11, 12], extra: [13, 14] }],
    ["no extras without planned chapters", [], chapters([1, 2]), { missing: [], extra: [] }],
    [
      "a whole-volume source lacking one volume",
      plan12,
      { numbers: [1, 3], wholeVolumes: true },
      { missing: range(5, 8), missingVolumes: 1, extra: [] },
    ],
  ])("%s", (_, plan, listing, expected) => {
    expect(compare(plan, listing)).toMatchObject(expected);
  });

  it.each<[string, number[], number[], boolean]>([
    ["two plan-split members", [10.5, 11.5], [10, 11], false],
    ["three of nine missing", [1, 2, 3, 4, 5, 6, 10.5, 11.5, 12.5], [10, 11, 12], true],
    ["three of eleven missing (under 30 %)", [...range(1, 8), 10.5, 11.5, 12.5], [10, 11, 12], false],
    ["source-split", [10, 11, 12], [10.1, 10.2, 11.1, 12.1], true],
    ["a tie goes to plan-split", [10.5, 11.5, 12.5, 20, 21, 22], [10, 11, 12, 20.1, 21.1, 22.1], true],
    ["nothing missing", [], [1.5], false],
  ])("numbered differently: %s", (_, missing, extra, yes) => {
    expect(numberedDifferently(missing, extra)).toBe(yes);
  });

  it("a source listing 1–9 with 10.1, 10.2, 11.1 and 12.1 is numbered differently", () => {
    const c = compare(plan12, chapters([...range(1, 9), 10.1, 10.2, 11.1, 12.1]));
    expect(badgeOf("found", c, true)).toBe("Numbered differently");
  });
});

describe("badges and lines", () => {
  const cmp = (o: Partial<Comparison>): Comparison => ({
    missing: [],
    extra: [],
    missingVolumes: null,
    numberedDifferently: false,
    ...o,
  });
  it.each<[Parameters<typeof badgeOf>[0], Comparison | null, boolean, string | null]>([
    ["checking", null, true, "Checking…"],
    ["notFound", null, true, "Not found"],
    ["unreachable", null, true, "Unreachable"],
    ["found", cmp({}), true, "Matches the plan"],
    ["found", cmp({ missing: [5, 6, 7, 8], missingVolumes: 1 }), true, "1 volume missing"],
    ["found", cmp({ missing: range(1, 8), missingVolumes: 2 }), true, "2 volumes missing"],
    ["found", cmp({ missing: [11, 12], extra: [13] }), true, "2 missing · +1"],
    ["found", cmp({ missing: [11] }), true, "1 missing"],
    ["found", cmp({ extra: [13, 14] }), true, "+2 extra"],
    ["found", cmp({ missing: [1] }), false, null],
  ])("%s %j with a plan %s: %s", (state, c, hasPlan, badge) => {
    expect(badgeOf(state, c, hasPlan)).toBe(badge);
  });

  it.each<[SourceListing, string, string]>([
    [chapters([1, 10.5]), "Blue Tide", "2 chapters · ch. 1–10.5 · “Blue Tide”"],
    [chapters([10.25]), "", "1 chapter · ch. 10.25"],
    [chapters([1, 10.333]), "", "2 chapters · ch. 1–10.33"],
    [{ numbers: [1, 2, 3], wholeVolumes: true }, "X", "3 volumes · Vol. 1–3 · “X”"],
    [chapters([]), "", "0 chapters"],
  ])("line of %j", (listing, title, line) => {
    expect(lineOf(listing, title)).toBe(line);
  });
});

describe("addresses", () => {
  it.each<[string | undefined, string | undefined, string]>([
    ["https://other.example/m/7", "https://src.example", "https://other.example/m/7"],
    ["/manga/abc", "https://src.example/", "https://src.example/manga/abc"],
    ["manga/abc", "https://src.example/en", "https://src.example/en/manga/abc"],
    ["/manga/abc", "https://src.example/en/", "https://src.example/en/manga/abc"],
    [undefined, "https://src.example", "http://127.0.0.1:4567/manga/7"],
    ["/manga/abc", undefined, "http://127.0.0.1:4567/manga/7"],
  ])("%j on %j: %s", (url, base, address) => {
    expect(mangaAddress(url, base, "http://127.0.0.1:4567/", 7)).toBe(address);
  });

  it.each([
    [{ id: 5, title: "Ōkami & Friends: Part II" }, "/series/okami-friends-part-ii-5"],
    [{ id: 6, title: "!!!" }, "/series/series-6"],
    [{ id: 7, title: "a".repeat(79) + " bcd" }, `/series/${"a".repeat(79)}-7`],
  ])("the product page of %j", (s, path) => {
    expect(seriesPath(s)).toBe(path);
  });
});

describe("a source's row", () => {
  const source = { id: "a", name: "Alpha", lang: "en", display_name: "Alpha", icon_url: "", base_url: "" };
  const series = { id: "s1", title: "Harbor Lights" } as CatalogueSeries;
  const match = { mangaId: 7, matchTitle: "Harbor Lights", url: "/manga/7" };
  const listed = (ns: number[]) => ns.map((n) => ({ number: n, name: `Chapter ${n}`, page_count: 1 }));
  const fail = () => Promise.reject(new Error("down"));
  it.each<[string, RowTools["find"], RowTools["chapters"], string | null]>([
    ["a failed search is unreachable", fail, async () => [], "Unreachable"],
    ["no match is not found", async () => null, async () => [], "Not found"],
    ["a failed chapter list is unreachable", async () => match, fail, "Unreachable"],
    ["the whole plan", async () => match, async () => listed(range(1, 12)), "Matches the plan"],
    ["chapters missing", async () => match, async () => listed(range(1, 9)), "3 missing"],
  ])("%s", async (_, find, chapters, badge) => {
    const row = await checkSource({ sources: async () => [source], find, chapters }, source, series, plan12);
    expect(badgeOf(row.state, row.comparison, true)).toBe(badge);
  });

  it("pins a source and unpins it, telling the views each time", () => {
    localStorage.clear();
    const seen: unknown[] = [];
    const on = (e: Event) => seen.push((e as CustomEvent).detail.pin);
    window.addEventListener(SOURCE_PIN_EVENT, on);
    try {
      const pin = { sourceId: "a", sourceName: "Alpha", mangaId: 7, matchTitle: "Harbor Lights", url: "/manga/7" };
      setSeriesPin("s1", pin);
      expect(seriesPin("s1")).toEqual({ sourceId: "a", mangaId: 7, matchTitle: "Harbor Lights" });
      expect(JSON.parse(localStorage.getItem("pagelin.downloads.seriesSource")!)).toEqual({ s1: pin });
      setSeriesPin("s1", null);
      expect(seriesPin("s1")).toBeNull();
      expect(seen).toEqual([pin, null]);
    } finally {
      window.removeEventListener(SOURCE_PIN_EVENT, on);
    }
  });
});
