// What the library shows of a list: scope, exclusion, counts, filters, sorts and the continue-reading list.
import { describe, expect, it } from "vitest";
import {
  continueReading,
  countsOf,
  filterSeries,
  readExcluded,
  readSortKey,
  readViewMode,
  scopeOf,
  sortSeries,
  splitExcluded,
  type ModelSeries,
} from "../src/browse/libraryModel";

const s = (id: string, title: string, more: Partial<ModelSeries> = {}): ModelSeries => ({
  id,
  title,
  path: `/lib/${id}`,
  rootPath: "/lib",
  read: 0,
  chapters: 10,
  ...more,
});
const ids = (list: ModelSeries[]) => list.map((x) => x.id);

describe("scope", () => {
  const list = [
    s("a1", "Blue Harbor", { rootPath: "/one", chapters: 10 }),
    s("x", "Ash"),
    s("a2", "blue  harbor!", { rootPath: "/two", chapters: 12 }),
    s("c1", "Café", { chapters: 3 }),
    s("c2", "Cafe", { chapters: 3 }),
    s("k1", "東京", { chapters: 1 }),
    s("k2", "大阪", { chapters: 1 }),
  ];
  it.each([
    [
      "all folders: one card per title, the copy with most chapters at the first place",
      null,
      ["a2", "x", "c1", "k1", "k2"],
    ],
    ["one folder: its own copy", "/one", ["a1"]],
  ])("%s", (_, root, expected) => {
    expect(ids(scopeOf(list, root))).toEqual(expected);
  });

  it("makes 5,000 identical titles one card", () => {
    const many = Array.from({ length: 5000 }, (_, i) => s(`s${i}`, "Same"));
    expect(scopeOf(many, null)).toHaveLength(1);
  });
});

describe("counts and options", () => {
  const list = [
    s("none", "Zero", { chapters: 0, read: 0 }),
    s("mid", "Mid", { read: 4, status: "Ongoing", genres: ["Action", "Drama", "Action", ""] }),
    s("done", "Done", { read: 10, status: "Completed", genre: "Drama" }),
    s("new", "New", { status: "Ongoing", genres: [], genre: "Comedy" }),
    s("gone", "Gone", { read: 3, status: "Hiatus" }),
  ];
  const { included, excluded } = splitExcluded(list, new Set(["/lib/gone"]));
  const c = countsOf(included, excluded.length);

  it("counts a series with no chapters as both Unread and Finished, and leaves excluded ones out", () => {
    expect([c.all, c.progress, c.unread, c.completed, c.excluded]).toEqual([4, 1, 2, 2, 1]);
  });

  it("orders status options by count, genres by name, without empties or duplicates", () => {
    expect(c.statusOptions).toEqual([
      { value: "Ongoing", count: 2 },
      { value: "Completed", count: 1 },
    ]);
    expect(c.genreOptions).toEqual([
      { value: "Action", count: 1 },
      { value: "Comedy", count: 1 },
      { value: "Drama", count: 2 },
    ]);
  });

  it.each([
    [{ reading: "progress" }, ["mid"]],
    [{ reading: "unread" }, ["none", "new"]],
    [{ reading: "completed" }, ["none", "done"]],
    [{ reading: "excluded" }, ["gone"]],
    [{ status: "Ongoing" }, ["mid", "new"]],
    [{ genre: "Drama" }, ["mid", "done"]],
    [{ query: "  " }, ["none", "mid", "done", "new"]],
    [{ query: "dOn" }, ["done"]],
    [{ reading: "unread", status: "Ongoing" }, ["new"]],
  ] as const)("filter %j", (f, expected) => {
    expect(
      ids(filterSeries(included, excluded, { reading: "all", status: "all", genre: "all", query: "", ...f })),
    ).toEqual(expected);
  });
});

describe("search", () => {
  const list = [
    s("a", "Tide", { altTitles: ["Harbor of Tides"] }),
    s("b", "Other", { author: "Mira Sato" }),
    s("c", "Third", { author: "mira sato" }),
    s("d", "<b>Markup</b>", { genre: "Horror" }),
  ];
  it.each([
    ["harbor", ["a"]],
    ["MIRA", ["b", "c"]],
    ["horror", ["d"]],
    ["<b>", ["d"]],
    ["sato ", []],
  ])("%j finds %j", (q, expected) => {
    expect(ids(filterSeries(list, [], { reading: "all", status: "all", genre: "all", query: q }))).toEqual(expected);
  });
});

describe("sorting", () => {
  const list = [
    s("b", "Beta", { read: 2, chapters: 5 }),
    s("z", "Zero", { read: 0, chapters: 0 }),
    s("a", "Alpha", { read: 2, chapters: 9 }),
    s("y", "Yolk", { read: 0, chapters: 0 }),
    s("c", "Gamma", { read: 7, chapters: 5 }),
    { id: "n", title: undefined, chapters: undefined, read: undefined } as ModelSeries,
  ];
  it.each([
    ["title", false, ["n", "a", "b", "c", "y", "z"]],
    ["title", true, ["z", "y", "c", "b", "a", "n"]],
    ["progress", false, ["c", "a", "b", "n", "y", "z"]],
    ["progress", true, ["z", "y", "n", "b", "a", "c"]],
    ["chapters", false, ["a", "b", "c", "n", "y", "z"]],
    ["chapters", true, ["c", "b", "a", "n", "y", "z"]],
    ["recent", false, ["n", "a", "b", "c", "y", "z"]],
  ])("%s reversed=%s", (sort, reversed, expected) => {
    expect(ids(sortSeries(list, sort, reversed))).toEqual(expected);
  });

  it("leaves the input untouched", () => {
    const copy = [...list];
    sortSeries(list, "title", true);
    expect(list).toEqual(copy);
  });
});

describe("continue reading", () => {
  it("puts the most chapters read first, keeps scope order on ties, and stops at 8", () => {
    const list = [
      s("three", "Three", { read: 3, chapters: 50 }),
      s("forty", "Forty", { read: 40, chapters: 50 }),
      s("done", "Done", { read: 50, chapters: 50 }),
      ...Array.from({ length: 8 }, (_, i) => s(`t${i}`, `T${i}`, { read: 3, chapters: 50 })),
    ];
    const out = ids(continueReading(list));
    expect(out).toEqual(["forty", "three", "t0", "t1", "t2", "t3", "t4", "t5"]);
  });
});

describe("stored settings", () => {
  it.each([
    [null, "grid"],
    ["list", "list"],
    ["list2", "list2"],
    ["tiles", "grid"],
  ])("view %j reads %j", (v, mode) => expect(readViewMode(v)).toBe(mode));
  it.each([
    [null, "title"],
    ["recent", "recent"],
    ["chapters", "chapters"],
  ])("sort %j reads %j", (v, key) => expect(readSortKey(v)).toBe(key));
  it.each([
    [{ a: 1 }, []],
    ["x", []],
    [
      ["/a", 3, null, "/b"],
      ["/a", "/b"],
    ],
  ])("excluded %j reads %j", (v, paths) => expect([...readExcluded(v)]).toEqual(paths));
});
