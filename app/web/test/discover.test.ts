// Discover's rules on small catalogues: reading entries, tag rules, the filters in order, sorts and their
// reversal, added groups, update notes, the spotlight, the adult modes and the stored choices.
import { describe, expect, it } from "vitest";
import type { CatalogueSeries, UpdatesFeed } from "../src/catalog/types";
import { addedGroup, latestUpdate } from "../src/discover/dates";
import { discover, discoverState } from "../src/discover/discoverState";
import { recentlyAdded, recentlyUpdated, spotlight } from "../src/discover/frontPage";
import { itemOf, itemsOf, type Item } from "../src/discover/items";
import {
  filterItems,
  NO_FILTERS,
  showsFrontPage,
  sortItems,
  updatesOf,
  type Context,
  type Filters,
  type SortKey,
} from "../src/discover/listModel";
import { readAdultMode, readFavorites, readLayout, readRules } from "../src/discover/settings";
import {
  addWord,
  cycleLabel,
  hiddenBy,
  labelList,
  NO_RULES,
  shownLabels,
  type TagRules,
} from "../src/discover/tagRules";
import { freshModuleState } from "../src/store/moduleState";

const NOW = new Date(2026, 5, 15, 12, 0, 0).getTime(); // 15 June 2026, local noon
const DAY = 86_400_000;
const ago = (days: number) => new Date(NOW - days * DAY).toISOString();
const item = (s: CatalogueSeries): Item => itemOf(s)!;
const titles = (list: readonly Item[]) => list.map((i) => i.title);

const ctx = (over: Partial<Context> = {}): Context => ({
  rules: NO_RULES,
  adult: "show",
  owned: new Set(),
  following: new Set(),
  favorites: new Set(),
  now: NOW,
  ...over,
});

describe("reading catalogue entries", () => {
  it("keeps an entry with a title whatever its other fields hold, and drops later duplicates and untitled ones", () => {
    const list = itemsOf([
      {
        id: "1",
        title: "Iron Tide",
        score: "87" as unknown as number,
        genres: "Action" as unknown as string[],
        addedAt: "not a date",
        altTitles: [3, "Tetsu"] as unknown as string[],
        popularity: -5,
        description: "x".repeat(100_000),
      },
      { id: "1", title: "Iron Tide (again)" },
      { id: "2" },
      { id: 3, title: "  " },
      { id: 4, title: "<img src=x onerror=alert(1)>", genre: "Drama" },
      { title: "No Id" },
      { title: "no id" },
    ]);
    expect(titles(list)).toEqual(["Iron Tide", "<img src=x onerror=alert(1)>", "No Id"]);
    const [tide, hostile] = list;
    expect(tide).toMatchObject({ score: 0, genres: [], addedAt: null, alt: ["Tetsu"], popularity: 0 });
    expect(hostile.genres).toEqual(["Drama"]);
  });

  it.each([
    ["isAdult", { isAdult: true }, true],
    ["a genre in any case", { genres: ["hentai"] }, true],
    ["a tag", { tags: ["Sexual Violence"] }, true],
    ["a near label", { tags: ["Sex Ed"] }, false],
    ["isAdult as text", { isAdult: "true" as unknown as boolean }, false],
  ])("counts as adult: %s", (_, over, adult) => {
    expect(item({ title: "T", ...over }).adult).toBe(adult);
  });
});

describe("tag rules", () => {
  it("a label clicked three times is off again", () => {
    let r: TagRules = NO_RULES;
    const seen: TagRules[] = [];
    for (let i = 0; i < 3; i++) seen.push((r = cycleLabel(r, "Romance")));
    expect(seen.map((x) => [x.include, x.genres])).toEqual([
      [["Romance"], []],
      [[], ["Romance"]],
      [[], []],
    ]);
    expect(r).toEqual(NO_RULES);
  });

  it.each([
    ["art", "Art School", true],
    ["art", "Smart Moves", false],
    ["art", "The Art", true],
    ["art", "art2 Club", false],
    ["ART", "Pop art!", true],
    ["恋", "恋 する", true],
    ["恋", "初恋", false],
    ["c++", "Learning C++ Daily", true],
    ["über", "Das Über Ding", true],
  ])("the hidden word %j hides %j: %s", (word, title, hidden) => {
    const rules = addWord(NO_RULES, word);
    expect(hiddenBy(rules)(item({ title }))).toBe(hidden);
  });

  it("hides by words in every text of a series, and a word is added once in any case", () => {
    const rules = addWord(addWord(NO_RULES, "ghost"), "GHOST");
    expect(rules.words).toEqual(["ghost"]);
    const hide = hiddenBy(rules);
    const cases: CatalogueSeries[] = [
      { title: "A", titleRomaji: "Ghost no Uta" },
      { title: "B", altTitles: ["The Ghost"] },
      { title: "C", description: "A ghost story." },
      { title: "D", tags: ["Ghost"] },
    ];
    expect(cases.map((c) => hide(item(c)))).toEqual([true, true, true, true]);
    expect(hide(item({ title: "E", description: "Ghostly" }))).toBe(false);
  });

  it("counts labels once per series, marks a label that is anywhere a genre as one, and orders by collation", () => {
    const labels = labelList(
      itemsOf([
        { id: "1", title: "A", genres: ["Drama", "Émigré"], tags: ["drama", "Zebra"] },
        { id: "2", title: "B", tags: ["Drama", "apple"] },
      ]),
    );
    expect(labels).toEqual([
      { label: "apple", count: 1, kind: "tag" },
      { label: "Drama", count: 2, kind: "genre" },
      { label: "Émigré", count: 1, kind: "genre" },
      { label: "Zebra", count: 1, kind: "tag" },
    ]);
  });

  const manyLabels = (n: number) =>
    Array.from({ length: n }, (_, i) => ({
      label: `L${String(i).padStart(2, "0")}`,
      count: 100 - i,
      kind: "tag" as const,
    }));
  it.each([
    [24, "", false, 24, false],
    [25, "", false, 24, true],
    [25, "", true, 25, false],
    [30, "L2", false, 10, false],
  ])("with %i labels, filter %j, opened %s: %i shown, folded %s", (n, filter, all, count, folded) => {
    const view = shownLabels(manyLabels(n), NO_RULES, filter, all);
    expect(view.shown.length).toBe(count);
    expect(view.folded).toBe(folded);
  });

  it("keeps a label with a state among the 24 most used", () => {
    const rules = cycleLabel(NO_RULES, "L29");
    const view = shownLabels(manyLabels(30), rules, "", false);
    expect(view.shown.length).toBe(25);
    expect(view.shown[view.shown.length - 1].label).toBe("L29");
  });
});

describe("filtering", () => {
  const list = itemsOf([
    { id: "1", title: "Sea Dogs", genres: ["Action"], tags: ["Pirates"], status: "Ongoing", altTitles: ["Umi no Inu"] },
    { id: "2", title: "Sea Lovers", genres: ["Romance"], tags: ["Pirates"], status: "Completed" },
    { id: "3", title: "Night Sea", genres: ["Action", "Hentai"], status: "Ongoing" },
    { id: "4", title: "Desk Job", genres: ["Comedy"], status: "Hiatus", author: "Sea Mori", unverified: true },
  ]);
  const only = (...labels: string[]) => labels.reduce((r, l) => cycleLabel(r, l), NO_RULES);
  const hide = (r: TagRules, label: string) => cycleLabel(cycleLabel(r, label), label);
  const f = (over: Partial<Filters>) => ({ ...NO_FILTERS, ...over });
  it.each<[string, Partial<Filters>, Partial<Context>, string[]]>([
    ["nothing set", {}, {}, ["Sea Dogs", "Sea Lovers", "Night Sea", "Desk Job"]],
    ["show only Pirates", {}, { rules: only("Pirates") }, ["Sea Dogs", "Sea Lovers"]],
    ["show only all of Pirates and Action", {}, { rules: only("Pirates", "Action") }, ["Sea Dogs"]],
    [
      "show only any of Pirates and Action",
      {},
      { rules: { ...only("Pirates", "Action"), match: "any" } },
      ["Sea Dogs", "Sea Lovers", "Night Sea"],
    ],
    ["a hidden label wins over a shown one", {}, { rules: hide(only("Action"), "Pirates") }, ["Night Sea"]],
    ["adult hidden, even when shown only", {}, { rules: only("Action"), adult: "hide" }, ["Sea Dogs"]],
    ["adult blurred stays", {}, { rules: only("Hentai"), adult: "blur" }, ["Night Sea"]],
    ["status", { status: "Ongoing" }, {}, ["Sea Dogs", "Night Sea"]],
    ["genre", { genre: "romance" }, {}, ["Sea Lovers"]],
    ["owned", { ownership: "owned" }, { owned: new Set(["sealovers"]) }, ["Sea Lovers"]],
    ["missing", { ownership: "missing" }, { owned: new Set(["sealovers"]) }, ["Sea Dogs", "Night Sea", "Desk Job"]],
    ["following", { followingOnly: true }, { following: new Set(["3"]) }, ["Night Sea"]],
    ["favourites", { favoritesOnly: true }, { favorites: new Set(["4"]) }, ["Desk Job"]],
    ["verified", { verifiedOnly: true }, {}, ["Sea Dogs", "Sea Lovers", "Night Sea"]],
    ["the query in title or author", { query: "  SEA " }, {}, ["Sea Dogs", "Sea Lovers", "Night Sea", "Desk Job"]],
    ["a query matching only an alternative title", { query: "umi no" }, {}, ["Sea Dogs"]],
    [
      "the query after the rules",
      { query: "sea" },
      { rules: hide(NO_RULES, "Romance") },
      ["Sea Dogs", "Night Sea", "Desk Job"],
    ],
  ])("%s", (_, filters, c, expected) => {
    expect(titles(filterItems(list, f(filters), ctx(c)))).toEqual(expected);
  });
});

describe("sorting", () => {
  const list = itemsOf([
    { id: "a", title: "Bravo", score: 70, popularity: 500, addedAt: ago(3) },
    { id: "b", title: "...alpha", score: 90, popularity: 900, addedAt: ago(10) },
    { id: "c", title: "Charlie", popularity: 100 },
    { id: "d", title: "Delta", score: 50 },
    { id: "e", title: "Echo", score: 70, addedAt: ago(1) },
  ]);
  const feed: UpdatesFeed = {
    updates: { c: { chaptersUpdatedAt: ago(2) }, d: { volumePlanUpdatedAt: ago(5) } },
    windowDays: 7,
  };
  it.each<[SortKey, boolean, string[]]>([
    ["popularity", false, ["...alpha", "Bravo", "Charlie", "Delta", "Echo"]],
    ["popularity", true, ["Charlie", "Bravo", "...alpha", "Delta", "Echo"]],
    ["title", false, ["...alpha", "Bravo", "Charlie", "Delta", "Echo"]],
    ["title", true, ["Echo", "Delta", "Charlie", "Bravo", "...alpha"]],
    ["score", false, ["...alpha", "Bravo", "Echo", "Delta", "Charlie"]],
    // Rated from the lowest up, then the unrated.
    ["score", true, ["Delta", "Echo", "Bravo", "...alpha", "Charlie"]],
    ["added", false, ["Echo", "Bravo", "...alpha", "Charlie", "Delta"]],
    ["added", true, ["...alpha", "Bravo", "Echo", "Charlie", "Delta"]],
    ["updated", false, ["Charlie", "Delta", "...alpha", "Bravo", "Echo"]],
    ["updated", true, ["Delta", "Charlie", "...alpha", "Bravo", "Echo"]],
  ])("%s reversed %s", (sort, reversed, expected) => {
    expect(titles(sortItems(list, sort, reversed, updatesOf(feed, NOW)))).toEqual(expected);
  });

  it("choosing a sort clears the reversal, and See all remembers where it came from", () => {
    discover.setReversed(true);
    discover.setSort("score");
    expect(discoverState()).toMatchObject({ sort: "score", reversed: false });
    discover.setSort("popularity");
    discover.seeAll("added");
    expect(discoverState()).toMatchObject({ sort: "added", seeAllFrom: "popularity" });
    discover.backFromSeeAll();
    expect(discoverState()).toMatchObject({ sort: "popularity", seeAllFrom: null });
  });

  it("a change of filter or sort starts the list again at 120", () => {
    discover.showMore(1000);
    discover.showMore(1000);
    expect(discoverState().limit).toBe(360);
    discover.showMore(300);
    expect(discoverState().limit).toBe(360);
    discover.setFilter("query", "x");
    expect(discoverState().limit).toBe(120);
  });
});

describe("dates", () => {
  it.each([
    [null, "Earlier"],
    [new Date(2026, 5, 15, 0, 5).getTime(), "Today"],
    [new Date(2026, 5, 14, 23, 50).getTime(), "Yesterday"],
    [new Date(2026, 5, 9, 1).getTime(), "This week"],
    [new Date(2026, 5, 8, 23).getTime(), "Last week"],
    [new Date(2026, 5, 2).getTime(), "Last week"],
    [new Date(2026, 5, 1).getTime(), "2–4 weeks ago"],
    [new Date(2026, 4, 17).getTime(), "2–4 weeks ago"],
    [new Date(2026, 4, 16).getTime(), "May"],
    [new Date(2026, 0, 2).getTime(), "January"],
    [new Date(2025, 11, 31).getTime(), "December 2025"],
  ])("added at %s: %s", (at, label) => {
    expect(addedGroup(at, NOW)).toBe(label);
  });

  const update = (s: CatalogueSeries, u: UpdatesFeed["updates"][string] = {}) =>
    latestUpdate(item({ id: "x", title: "X", ...s }), { updates: { x: u }, windowDays: 7 }, NOW);
  it.each<[string, CatalogueSeries, UpdatesFeed["updates"][string], string | null]>([
    ["one pending volume", { pendingVolumes: [{ n: 5, at: ago(1) }] }, {}, "Vol. 5"],
    ["consecutive volumes", { pendingVolumes: [7, 5, 6].map((n) => ({ n, at: ago(2) })) }, {}, "Vols. 5–7"],
    [
      "gapped volumes",
      {
        pendingVolumes: [
          { n: 7, at: ago(2) },
          { n: 5, at: ago(2) },
        ],
      },
      {},
      "Vols. 5, 7",
    ],
    [
      "a new plan and chapters",
      { newChapters: [118, 120, 119], newChaptersAt: ago(3) },
      { volumePlanUpdatedAt: ago(4) },
      "New volume · Ch. 120",
    ],
    ["chapters only", {}, { chaptersUpdatedAt: ago(13) }, "New chapters"],
    [
      "pending volumes win over the plan date",
      { pendingVolumes: [{ n: 2, at: ago(1) }] },
      { volumePlanUpdatedAt: ago(1) },
      "Vol. 2",
    ],
    ["older than 14 days", { pendingVolumes: [{ n: 2, at: ago(15) }] }, { chaptersUpdatedAt: ago(20) }, null],
    ["a date in the future", {}, { chaptersUpdatedAt: ago(-2) }, null],
    ["unparsable dates", { newChapters: [3], newChaptersAt: "soon" }, { volumePlanUpdatedAt: "x" }, null],
  ])("%s", (_, s, u, note) => {
    expect(update(s, u)?.note ?? null).toBe(note);
  });

  it("takes the latest recent date", () => {
    expect(
      update({ pendingVolumes: [{ n: 1, at: ago(6) }] }, { chaptersUpdatedAt: ago(2), volumePlanUpdatedAt: ago(4) })
        ?.at,
    ).toBe(NOW - 2 * DAY);
  });
});

describe("the front page", () => {
  const many = Array.from({ length: 40 }, (_, i) => ({
    id: `s${i}`,
    title: `Series ${i}`,
    popularity: 1000 - i,
    coverImage: `https://img.example/${i}.jpg`,
    isAdult: i % 7 === 0,
  }));
  it("picks 10 of the 30 most popular non-adult covered series, the same for the same seed, in popularity order", () => {
    const items = itemsOf([...many, { id: "nc", title: "No Cover", popularity: 5000 }]);
    const a = spotlight(items, () => true, 42);
    expect(a).toHaveLength(10);
    expect(spotlight(items, () => true, 42)).toEqual(a);
    expect(a.some((p) => p.item.adult || p.item.id === "nc")).toBe(false);
    const eligible = items
      .filter((i) => !i.adult && i.cover)
      .slice(0, 30)
      .map((i) => i.id);
    for (const p of a) expect(eligible.indexOf(p.item.id) + 1).toBe(p.rank);
    expect(a.map((p) => p.rank)).toEqual([...a.map((p) => p.rank)].sort((x, y) => x - y));
    expect(spotlight(items, () => true, 7).map((p) => p.item.id)).not.toEqual(a.map((p) => p.item.id));
  });

  it("the rails: added in two weeks by popularity then newest; updated newest first", () => {
    const items = itemsOf([
      { id: "1", title: "Old", addedAt: ago(20), popularity: 900 },
      { id: "2", title: "New Pop", addedAt: ago(5), popularity: 800 },
      { id: "3", title: "Newer", addedAt: ago(1), popularity: 10 },
      { id: "4", title: "Newest", addedAt: ago(0.5), popularity: 10 },
    ]);
    expect(titles(recentlyAdded(items, NOW))).toEqual(["New Pop", "Newest", "Newer"]);
    const feed: UpdatesFeed = {
      updates: { "1": { chaptersUpdatedAt: ago(1) }, "3": { chaptersUpdatedAt: ago(3) } },
      windowDays: 7,
    };
    expect(titles(recentlyUpdated(items, updatesOf(feed, NOW)))).toEqual(["Old", "Newer"]);
  });

  it.each<[string, Partial<Filters>, TagRules, SortKey, boolean, boolean]>([
    ["plain", {}, NO_RULES, "popularity", false, true],
    ["hidden labels are no filter", {}, cycleLabel(cycleLabel(NO_RULES, "X"), "X"), "popularity", false, true],
    ["a search", { query: " a " }, NO_RULES, "popularity", false, false],
    ["a show-only label", {}, cycleLabel(NO_RULES, "X"), "popularity", false, false],
    ["an added group", { addedRange: "Today" }, NO_RULES, "popularity", false, false],
    ["reversed", {}, NO_RULES, "popularity", true, false],
    ["another sort", {}, NO_RULES, "title", false, false],
  ])("front page with %s: %s", (_, f, rules, sort, reversed, shown) => {
    expect(showsFrontPage({ ...NO_FILTERS, ...f }, rules, sort, reversed)).toBe(shown);
  });
});

describe("stored choices", () => {
  it.each<[string, Record<string, string>, object]>([
    ["nothing stored", {}, { layout: "grid", adult: "blur", rules: NO_RULES, favorites: [] }],
    ["the older blur switch off", { "pagelin.discover.blurNsfw": "0" }, { adult: "show" }],
    [
      "the new key wins over the old one",
      { "pagelin.discover.blurNsfw": "0", "pagelin.discover.nsfw": "hide" },
      { adult: "hide" },
    ],
    [
      "hostile values",
      {
        "pagelin.discover.view": "<b>",
        "pagelin.discover.nsfw": "none",
        "pagelin.discover.hidden": '{"include":"x","match":"some","genres":[1,"Gore"],"words":null}',
        "pagelin.favorites": '[1, "2", null, {"a":1}, "2", ""]',
      },
      {
        layout: "grid",
        adult: "blur",
        rules: { include: [], match: "all", genres: ["Gore"], words: [] },
        favorites: ["1", "2"],
      },
    ],
    ["not JSON", { "pagelin.discover.hidden": "{", "pagelin.favorites": "[" }, { rules: NO_RULES, favorites: [] }],
  ])("%s", (_, stored, expected) => {
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
    const read = { layout: readLayout(), adult: readAdultMode(), rules: readRules(), favorites: readFavorites() };
    expect(read).toMatchObject(expected);
  });

  it("marks the root element while adult covers are blurred", () => {
    freshModuleState();
    expect(document.documentElement.getAttribute("data-nsfw-blur")).toBe("1");
    discover.setAdult("hide");
    expect(document.documentElement.hasAttribute("data-nsfw-blur")).toBe(false);
    expect(localStorage.getItem("pagelin.discover.nsfw")).toBe("hide");
    discover.setAdult("blur");
    expect(document.documentElement.getAttribute("data-nsfw-blur")).toBe("1");
  });

  it("a search sent from another view fills the field and starts the list again", () => {
    discover.showMore(1000);
    discover.request({ search: "harbor" });
    expect(discoverState()).toMatchObject({ query: "harbor", limit: 120 });
  });
});
