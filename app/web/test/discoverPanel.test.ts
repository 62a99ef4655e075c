// The series panel's rules: the description cut, sizes, new chapters, suggested ranges, chapter groups, the
// plans and titles of partial downloads, the "Already downloaded" texts, the source choice and the
// popular-search report.
import { describe, expect, it } from "vitest";
import {
  chapterGroups,
  cleanPlan,
  copyNamesText,
  ownedQuestion,
  planForChapters,
  planForVolumes,
  seriesTitle,
  suggestedRanges,
  withNewChapters,
  type Pick,
  type Volume,
} from "../src/discover/planModel";
import { reportPopularSearch } from "../src/discover/popularSearch";
import { cutDescription, downloadSize, sizeText } from "../src/discover/seriesText";
import { chooseSource, type SourceMatch, type SourceRef } from "../src/discover/sourceChoice";
import { bridge, flush } from "./fakeBridge";
import { FakeService } from "./fakes/service";
import { routeShellFetch } from "./fakes/shellFetch";
import { until } from "./fakes/until";

const range = (a: number, b: number) => Array.from({ length: b - a + 1 }, (_, i) => a + i);
/** Volumes 1…n of `size` chapters each, touching. */
const even = (n: number, size: number): Volume[] =>
  Array.from({ length: n }, (_, i) => ({ n: i + 1, chapters: range(i * size + 1, (i + 1) * size) }));

describe("the description", () => {
  const sentence = "The crew sails on. ";
  it.each<[string, string, string]>([
    ["short text stays", "A short one", "A short one"],
    ["a long text ending in a point stays", sentence.repeat(40).trim(), sentence.repeat(40).trim()],
    ["a long text ending in a quote stays", `${sentence.repeat(40)}“Go!”`, `${sentence.repeat(40)}“Go!”`],
    [
      "cut mid-sentence: the last complete sentence",
      `${sentence.repeat(40)}And then the`,
      `${sentence.repeat(40).trim()} …`,
    ],
    [
      "a last sentence too early: the last whole word",
      `${sentence.repeat(3)}${"word ".repeat(150)}brok`,
      `${sentence.repeat(3)}${"word ".repeat(150).trim()}…`,
    ],
  ])("%s", (_, text, shown) => {
    expect(cutDescription(text)).toBe(shown);
  });

  it("cuts from 695 characters on", () => {
    const t = `${"a".repeat(690)} bcd`;
    expect(cutDescription(t)).toBe(t);
    expect(cutDescription(`${t}e`)).toBe(`${"a".repeat(690)}…`);
  });
});

describe("sizes", () => {
  it.each([
    [512, "0.5 KB"],
    [1536 * 1024, "1.5 MB"],
    [1024 ** 3, "1.0 GB"],
    [2.25 * 1024 ** 3, "2.3 GB"],
  ])("%i bytes: %s", (b, text) => expect(sizeText(b)).toBe(text));

  it("takes the series estimate, else the volumes' sizes, ignoring missing and broken ones", () => {
    expect(downloadSize({ downloadSizeBytes: 900, volumePlan: [{ n: 1, chapters: [], sizeBytes: 5 }] })).toBe(900);
    const plan = [
      { n: 1, chapters: [], sizeBytes: 100 },
      { n: 2, chapters: [] },
      { n: 3, chapters: [], sizeBytes: "7" as unknown as number },
      { n: 4, chapters: [], sizeBytes: 50 },
    ];
    expect(downloadSize({ downloadSizeBytes: -1, volumePlan: plan })).toBe(150);
    expect(downloadSize({})).toBe(0);
  });
});

describe("the plan", () => {
  it("cleans gaps, duplicates, fractions kept, volumes out of order and broken rows", () => {
    const plan = cleanPlan([
      { n: 3, chapters: [9, 8, 8, 10.5] },
      { n: 1, chapters: [1, 2, "3", null] },
      { n: "2", chapters: [4] },
      { n: 1, chapters: [3] },
      null,
      { n: NaN, chapters: [1] },
    ]);
    expect(plan).toEqual([
      { n: 1, chapters: [1, 2, 3] },
      { n: 3, chapters: [8, 9, 10.5] },
    ]);
    expect(cleanPlan("not a plan")).toEqual([]);
  });

  it("new chapters of a completed series without pending volumes join its last volume up to the top plus one", () => {
    const plan = even(3, 4); // chapters 1–12
    expect(withNewChapters(plan, [12, 13, 13.5, 15, "x"], "Completed", 0)).toEqual({
      plan: [...plan.slice(0, 2), { n: 3, chapters: [9, 10, 11, 12, 13] }],
      fresh: [13.5, 15],
    });
    expect(withNewChapters(plan, [13, 14], "Ongoing", 0).fresh).toEqual([13, 14]);
    expect(withNewChapters(plan, [13, 14], "Completed", 1).fresh).toEqual([13, 14]);
  });

  it.each<[string, Volume[], number[], number | undefined, [number, number, number][]]>([
    ["fewer than 3 volumes", even(2, 10), [3], undefined, []],
    [
      "3 even volumes",
      even(3, 10),
      [4, 5],
      undefined,
      [
        [4, 31, 40],
        [5, 41, 50],
      ],
    ],
    ["a gap of one pending volume", even(6, 10), [8], undefined, [[8, 71, 80]]],
    [
      "the first volume is left out from 4",
      [{ n: 1, chapters: range(1, 2) }, ...even(4, 10).slice(1)],
      [5],
      undefined,
      [[5, 41, 50]],
    ],
    ["ranges that do not touch", [...even(3, 10), { n: 4, chapters: range(32, 41) }], [5], undefined, []],
    ["numbers that skip", [...even(3, 10), { n: 5, chapters: range(31, 40) }], [6], undefined, []],
    ["a size out of the tolerance", [...even(4, 10), { n: 5, chapters: range(41, 53) }], [6], undefined, []],
    ["a size within the tolerance", [...even(4, 10), { n: 5, chapters: range(41, 52) }], [6], undefined, [[6, 53, 62]]],
    [
      "only the last 6 count",
      [
        { n: 1, chapters: range(1, 30) },
        ...even(8, 10)
          .slice(1)
          .map((v) => ({ ...v, chapters: v.chapters.map((c) => c + 20) })),
      ],
      [9],
      undefined,
      [[9, 101, 110]],
    ],
    [
      "stopping at the latest chapter",
      even(3, 10),
      [4, 5, 6],
      45,
      [
        [4, 31, 40],
        [5, 41, 45],
      ],
    ],
    [
      "fractional chapters are not whole volumes",
      [{ n: 1, chapters: [1, 1.5] }, ...even(3, 10).slice(1)],
      [4],
      undefined,
      [],
    ],
  ])("suggested ranges: %s", (_, plan, pending, latest, expected) => {
    expect(suggestedRanges(plan, pending, latest).map((r) => [r.n, r.first, r.last])).toEqual(expected);
  });

  it("groups chapters by volume with the new ones under volume 0 last", () => {
    const groups = chapterGroups(
      [
        { n: 2, chapters: [3, 4] },
        { n: 1, chapters: [1, 2] },
        { n: 3, chapters: [] },
      ],
      [6, 5],
    );
    expect(groups.map((g) => [g.label, g.chapters])).toEqual([
      ["Vol. 01", [1, 2]],
      ["Vol. 02", [3, 4]],
      ["Sin volumen", [5, 6]],
    ]);
  });

  it("chapters from two volumes go as two plan rows with sorted chapters; loose ones under volume 0", () => {
    const plan = even(3, 4);
    expect(planForChapters(plan, [10, 2, 9, 1, 20, 2])).toEqual([
      { n: 0, chapters: [20], count: 1 },
      { n: 1, chapters: [1, 2], count: 2 },
      { n: 3, chapters: [9, 10], count: 2 },
    ]);
    expect(planForVolumes(plan, [2])).toEqual([{ n: 2, chapters: [5, 6, 7, 8], count: 4 }]);
  });
});

describe("titles and questions of partial downloads", () => {
  it.each<[Pick | undefined, boolean, string]>([
    [undefined, false, "Blue Tide"],
    [{ volumes: [2] }, false, "Blue Tide · Vol. 02"],
    [{ volumes: [12] }, false, "Blue Tide · Vol. 12"],
    [{ volumes: [2] }, true, "Blue Tide · 1 volume"],
    [{ volumes: [2, 3, 4] }, false, "Blue Tide · 3 volumes"],
    [{ chapters: [41.5] }, false, "Blue Tide · Ch. 41.5"],
    [{ chapters: [1, 2] }, false, "Blue Tide · 2 chapters"],
  ])("%j counted %s: %s", (pick, counted, title) => {
    expect(seriesTitle("Blue Tide", pick, counted)).toBe(title);
  });

  it.each<[string[], string]>([
    [[], ""],
    [["a", "b"], "Saved as a copy — the one you have is kept:\na\nb"],
    [["a", "b", "c", "d", "e", "f"], "Saved as a copy — the one you have is kept:\na\nb\nc\nd\n…and 2 more"],
  ])("copy names %j", (names, text) => {
    expect(copyNamesText(names)).toBe(text);
  });

  it.each<[Pick, number[], ReturnType<typeof ownedQuestion>]>([
    [{ volumes: [1, 2] }, [], null],
    [
      { volumes: [2] },
      [2],
      {
        title: "You already have Vol. 02",
        body: "It's already in your library. Download it again as a separate copy?",
      },
    ],
    [
      { chapters: [4, 5, 6] },
      [4, 5, 6],
      {
        title: "You already have all 3 chapters",
        body: "They're already in your library. Download them again as a separate copy?",
      },
    ],
    [
      { volumes: [1, 2, 3, 4, 5] },
      [1, 3],
      {
        title: "You already have 2 of these 5 volumes",
        body: "Only the 3 volumes you're missing will be downloaded, unless you tick the box below.",
        box: "Also download the 2 volumes I already have, as copies",
      },
    ],
    [
      { chapters: [7, 8] },
      [8],
      {
        title: "You already have 1 of these 2 chapters",
        body: "Only the 1 chapter you're missing will be downloaded, unless you tick the box below.",
        box: "Also download the 1 chapter I already have, as copies",
      },
    ],
  ])("owned question for %j owning %j", (pick, owned, q) => {
    expect(ownedQuestion(pick, owned)).toEqual(q);
  });
});

describe("the source choice", () => {
  const match = (s: SourceRef): SourceMatch => ({ sourceId: s.id, sourceName: s.name, mangaId: 1, matchTitle: "T" });
  const sources: SourceRef[] = [
    { id: "a", name: "Alpha" },
    { id: "b", name: "Beta" },
    { id: "w", name: "Weeb Central" },
  ];
  /** Answers each source when the test releases it. */
  function gated(found: string[]) {
    const gates = new Map<string, (v: SourceMatch | null) => void>();
    const find = (s: SourceRef) => new Promise<SourceMatch | null>((res) => gates.set(s.id, (v) => res(v)));
    const release = (id: string) =>
      gates.get(id)!(found.includes(id) ? match(sources.find((s) => s.id === id)!) : null);
    return { find, release };
  }

  it("a pinned source wins without asking", async () => {
    const pin = { sourceId: "x", sourceName: "X", mangaId: 9, matchTitle: "T" };
    expect(await chooseSource(sources, pin, () => Promise.reject(new Error("asked")))).toBe(pin);
  });

  it("the first source in order that matches wins, once those before it have answered", async () => {
    const g = gated(["b", "a"]);
    let got: SourceMatch | null | undefined;
    void chooseSource(sources, null, g.find).then((m) => (got = m));
    g.release("b");
    await flush();
    expect(got).toBeUndefined();
    g.release("a");
    await flush();
    expect(got?.sourceId).toBe("a");
  });

  it("a match on Weeb Central wins at once; a failed search counts as no match", async () => {
    const g = gated(["w", "a"]);
    let got: SourceMatch | null | undefined;
    void chooseSource(sources, null, g.find).then((m) => (got = m));
    g.release("w");
    await flush();
    expect(got?.sourceId).toBe("w");
    const none = await chooseSource(sources, null, () => Promise.reject(new Error("down")));
    expect(none).toBeNull();
  });
});

describe("popular searches", () => {
  it("posts a title once per run without a token, and ignores a failing answer", async () => {
    const service = await FakeService.start();
    try {
      bridge.reset();
      routeShellFetch(bridge, () => service.url);
      service.route("POST /api/profile/popular/search", () => ({ status: 500, raw: "<html>" }));
      reportPopularSearch("7", "Blue Tide");
      reportPopularSearch("7", "blue tide ");
      reportPopularSearch(null, "Other");
      await until(() => service.requests("POST /api/profile/popular/search").length === 2);
      const posts = service.requests("POST /api/profile/popular/search");
      expect(posts.map((r) => r.body)).toEqual([
        { id: "7", title: "Blue Tide" },
        { id: null, title: "Other" },
      ]);
      expect(posts.some((r) => r.headers.authorization)).toBe(false);
    } finally {
      await service.close();
    }
  });
});
