// The catalogue client against the local stand-in: the index and its cache, plans fetched by one worker in
// batches with the daily limit and the minute's pause, the overlay, the user's corrections, covers, and the
// matching of names, library series and related series.
import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cachedIndex, fetchIndex, moveOldCatalogue, shownCatalogue } from "../src/catalog/catalogue";
import { applyCorrection } from "../src/catalog/corrections";
import { fetchVolumeCovers, firstCover, mediumCover, thumbnailUrl } from "../src/catalog/covers";
import {
  cleanName,
  matchForName,
  mergeCatalogue,
  relatedAndSimilar,
  seriesPath,
  seriesSlug,
} from "../src/catalog/matching";
import { applyContribOverlay, loadContribOverlay } from "../src/catalog/overlay";
import {
  cachedPlan,
  DEFAULT_LIMIT_TEXT,
  planLimitMessage,
  planState,
  plansReady,
  requestPlans,
  setPlanFeed,
  PLAN_LIFETIME_MS,
} from "../src/catalog/plans";
import type { CatalogueSeries, PlanRow } from "../src/catalog/types";
import { isRecent, loadUpdates } from "../src/catalog/updates";
import { kvGet } from "../src/store/kv";
import { freshModuleState } from "../src/store/moduleState";
import { SITE_ORIGIN } from "../src/transport/site";
import { bridge } from "./fakeBridge";
import { FakeService } from "./fakes/service";
import { fakeKeyring, routeShellFetch } from "./fakes/shellFetch";
import { until } from "./fakes/until";

// A stand-in of its own per test: an answer a test left under way never lands in the next test's log.
let service: FakeService;
afterEach(async () => {
  vi.useRealTimers();
  await service.close();
});
beforeEach(async () => {
  service = await FakeService.start();
  globalThis.indexedDB = new IDBFactory(); // a profile of its own
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  vi.setSystemTime(Date.parse("2026-03-10T12:00:00Z"));
  bridge.reset();
  routeShellFetch(bridge, () => service.url);
  fakeKeyring(bridge);
});

/** Runs the pending answers to the end: the worker, then the cache write 1.5 s later. */
async function drain(): Promise<void> {
  for (let i = 0; i < 60; i++) await new Promise((r) => setImmediate(r));
}
const planCalls = () => service.requests("GET /api/catalog/plans");
const askedIds = () => planCalls().map((r) => (r.query.get("ids") ?? "").split(","));
const plan = (...vols: number[][]): PlanRow[] => vols.map((chapters, i) => ({ n: i + 1, chapters }));
const ids = (n: number, from = 1) => Array.from({ length: n }, (_, i) => String(from + i));
/** A restart of the front end: module state made afresh; IndexedDB and local storage stay. */
const restart = () => freshModuleState();

describe("plans", () => {
  it("fetches 120 ids as 50, 50 and 20, one request at a time", async () => {
    for (const id of ids(120)) service.catalogue.plans[id] = plan([1, 2]);
    let inFlight = 0;
    let most = 0;
    service.route("GET /api/catalog/plans", async (req) => {
      most = Math.max(most, ++inFlight);
      await new Promise((r) => setImmediate(r));
      inFlight--;
      const asked = (req.query.get("ids") ?? "").split(",");
      return { body: { plans: Object.fromEntries(asked.map((id) => [id, plan([1, 2])])), missing: [] } };
    });
    const events: unknown[] = [];
    window.addEventListener("pagelin:catalog-plans", (e) => events.push(e));
    await requestPlans(ids(120));
    expect(planState({ id: "77" })).toBe("loading");
    await until(() => planCalls().length === 3 && planState({ id: "120" }) === "");
    expect(askedIds().map((b) => b.length)).toEqual([50, 50, 20]);
    expect(askedIds().flat()).toEqual(ids(120));
    expect(most).toBe(1);
    expect(cachedPlan("120")).toEqual(plan([1, 2]));
    expect(events.length).toBeGreaterThanOrEqual(4);
  });

  it("never asks for local ids, empty ids, ids in flight or other values twice", async () => {
    service.catalogue.plans = { "7": plan([1]), "8": plan([2]) };
    const release = service.gate("GET /api/catalog/plans");
    await requestPlans(["u123", "", "7", 7, null, { id: 8 }, 8]);
    await requestPlans(["7", "8"]); // both in flight already
    release();
    await until(() => planState({ id: "8" }) === "" && cachedPlan("8") !== undefined);
    expect(askedIds()).toEqual([["7", "8"]]);
  });

  it.each([
    [
      "its detail",
      { status: 429, body: { detail: "50 plans a day for guests. Sign in for more." } },
      "50 plans a day for guests. Sign in for more.",
    ],
    ["the default text without one", { status: 429, raw: "slow down" }, DEFAULT_LIMIT_TEXT],
  ])("stops at the daily limit with %s, until the next start", async (_, answer, text) => {
    service.script("GET /api/catalog/plans", { body: { plans: {}, missing: ids(50) } }, answer);
    await requestPlans(ids(120));
    await until(() => planCalls().length === 2 && planState({ id: "99" }) !== "loading");
    await drain();
    expect(planCalls()).toHaveLength(2); // the third batch was never sent
    expect(planState({ id: "99" })).toBe("limit");
    expect(planLimitMessage()).toBe(text);
    await vi.advanceTimersByTimeAsync(24 * 3600_000);
    await requestPlans(["200"]);
    await drain();
    expect(planCalls()).toHaveLength(2);
    restart();
    await requestPlans(["200"]);
    await until(() => planCalls().length === 3);
  });

  it("pauses a minute after another failure, saying so for the ids it could not get", async () => {
    service.script("GET /api/catalog/plans", { status: 500, body: {} });
    service.catalogue.plans = { "1": plan([1]) };
    await requestPlans(["1", "2"]);
    await until(() => planCalls().length === 1 && planState({ id: "1" }) !== "loading");
    expect(planState({ id: "1" })).toBe("error");
    await requestPlans(["1"]);
    await vi.advanceTimersByTimeAsync(59_999);
    await requestPlans(["1"]);
    await drain();
    expect(planCalls()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(planState({ id: "1" })).toBe("");
    await requestPlans(["1"]);
    await until(() => cachedPlan("1") !== undefined);
    expect(planCalls()).toHaveLength(2);
  });

  it("remembers a missing id for the run whatever the feed says, and asks again after a restart", async () => {
    await requestPlans(["404"]);
    await until(() => planCalls().length === 1 && planState({ id: "404" }) !== "loading");
    setPlanFeed({ "404": { volumePlanUpdatedAt: "2026-03-10T13:00:00Z" } });
    await vi.advanceTimersByTimeAsync(2 * 3600_000);
    await requestPlans(["404"]);
    await drain();
    expect(planCalls()).toHaveLength(1);
    expect(planState({ id: "404" })).toBe("");
    restart();
    await requestPlans(["404"]);
    await until(() => planCalls().length === 2);
  });

  it("keeps plans 14 days across restarts, unless the feed shows a newer plan", async () => {
    service.catalogue.plans = { "5": plan([1, 2]), "6": plan([3]) };
    await requestPlans(["5", "6"]);
    await until(() => cachedPlan("6") !== undefined);
    await vi.advanceTimersByTimeAsync(1499);
    expect(await kvGet("catalog.plans")).toBeNull(); // written 1.5 s after the last change
    await vi.advanceTimersByTimeAsync(1);
    let stored: Record<string, { at: number }> | null = null;
    while (!stored?.["6"]) {
      stored = await kvGet<Record<string, { at: number }>>("catalog.plans");
      await new Promise((r) => setImmediate(r));
    }
    expect(stored["5"].at).toBe(Date.now() - 1500);

    restart();
    await plansReady();
    expect(cachedPlan("5")).toEqual(plan([1, 2]));
    setPlanFeed({ "5": { volumePlanUpdatedAt: new Date(Date.now() - 3600_000).toISOString() } });
    await requestPlans(["5", "6"]);
    await drain();
    expect(planCalls()).toHaveLength(1); // the feed's date is older than the plan

    setPlanFeed({ "5": { volumePlanUpdatedAt: new Date(Date.now() + 1000).toISOString() } });
    service.catalogue.plans["5"] = plan([1, 2], [3]);
    vi.setSystemTime(Date.now() + 2000);
    await requestPlans(["5", "6"]);
    await until(() => planCalls().length === 2 && cachedPlan("5")?.length === 2);
    expect(askedIds()[1]).toEqual(["5"]);
    vi.setSystemTime(Date.now() + PLAN_LIFETIME_MS);
    await requestPlans(["6"]);
    await until(() => planCalls().length === 3);
  });

  it("takes only plans that are lists and ignores a body of the wrong shape", async () => {
    service.script(
      "GET /api/catalog/plans",
      { body: { plans: { "1": { n: 1 }, "2": plan([4]), "3": "x" }, missing: [3, { id: 9 }] } },
      { body: [] },
    );
    await requestPlans(["1", "2", "3"]);
    await until(() => planCalls().length === 1 && planState({ id: "1" }) !== "loading");
    expect(cachedPlan("1")).toBeUndefined();
    expect(cachedPlan("2")).toEqual(plan([4]));
    expect(cachedPlan("3")).toBeUndefined();
    await requestPlans(["1", "4"]);
    await until(() => planCalls().length === 2 && planState({ id: "4" }) !== "loading");
    expect(planState({ id: "4" })).toBe("error");
  });
});

describe("the index", () => {
  const A = { id: 1, title: "Harbor Lights", coverImage: "https://uploads.mangadex.org/covers/a/b.jpg.512.jpg" };

  it("keeps the cached index when the answer is empty, not a list or fails", async () => {
    service.catalogue.index = [A];
    expect(await fetchIndex()).toEqual([A]);
    expect(cachedIndex()).toEqual([A]);
    for (const answer of [{ body: [] }, { body: { series: [A] } }, { status: 503, body: {} }, { raw: "<html>" }]) {
      service.script("GET /api/catalog/index", answer);
      expect(await fetchIndex()).toBeNull();
      expect(cachedIndex()).toEqual([A]);
    }
  });

  it("moves the older combined key once: plans into the cache at half their lifetime, the rest into the index", async () => {
    localStorage.setItem(
      "pagelin.catalog",
      JSON.stringify([
        { id: 1, title: "Harbor Lights", volumePlan: plan([1, 2]) },
        { id: 2, title: "Ink Atlas" },
      ]),
    );
    localStorage.setItem("pagelin.catalog.ts", "1700000000000");
    await plansReady();
    moveOldCatalogue();
    expect(localStorage.getItem("pagelin.catalog")).toBeNull();
    expect(localStorage.getItem("pagelin.catalog.ts")).toBeNull();
    expect(cachedIndex()).toEqual([
      { id: 1, title: "Harbor Lights" },
      { id: 2, title: "Ink Atlas" },
    ]);
    expect(cachedPlan("1")).toEqual(plan([1, 2]));
    // Half its lifetime old: fetched again after seven more days.
    await requestPlans(["1"]);
    await drain();
    expect(planCalls()).toHaveLength(0);
    vi.setSystemTime(Date.now() + PLAN_LIFETIME_MS / 2);
    await requestPlans(["1"]);
    await until(() => planCalls().length === 1);
  });

  it("shows cached plans, the overlay, small covers and the user's corrections, in that order", async () => {
    await plansReady();
    service.catalogue.plans = { "1": plan([1, 2], [3, 4]) };
    await requestPlans(["1"]);
    await until(() => cachedPlan("1") !== undefined);
    localStorage.setItem("pagelin.downloads.planOverrides", JSON.stringify({ "1": { add: { "4": 3 }, drop: [] } }));
    const [shown] = shownCatalogue([A], {
      added: [],
      edits: { "1": { volumePlan: [{ n: 2, chapters: [3, 4, 5] }] } },
    });
    expect(shown.coverImage).toBe("https://uploads.mangadex.org/covers/a/b.jpg.256.jpg");
    expect(shown.catalogPlan).toEqual([plan([1, 2])[0], { n: 2, chapters: [3, 4, 5] }]);
    expect(shown.volumePlan).toEqual([
      { n: 1, chapters: [1, 2] },
      { n: 2, chapters: [3, 5] },
      { n: 3, chapters: [4] },
    ]);
    expect(shown.planEdited).toBe(1);
  });
});

describe("the community overlay", () => {
  const base: CatalogueSeries[] = [
    {
      id: 1,
      title: "Harbor Lights",
      altTitles: ["Minato"],
      genres: ["Drama"],
      volumePlan: [{ n: 1, chapters: [1, 2], sizeBytes: 9 }],
    },
    { id: 2, title: "Ink Atlas" },
  ];

  it("applies edits, extends plans, and adds series whose titles the catalogue lacks", () => {
    const out = applyContribOverlay(base, {
      added: [
        { id: "u5", title: "Paper Foxes", contributor: "rin", author: "Rin Oda", chapters: 12 },
        { id: "u6", title: "ink atlas!" }, // the same title by key: not added twice
        { title: "No id" },
      ],
      edits: {
        "1": {
          title: "Harbor Lights (New)",
          altTitles: ["Minato", "Port"],
          genres: ["Slice of life", "Drama"],
          volumes: 3,
          volumePlan: [{ n: 1, chapters: [1, 2, 3] }],
        },
        "2": { volumes: 5, chapters: 40 },
        u5: { status: "Ongoing" },
      },
    });
    expect(out).toHaveLength(3);
    expect(out[0]).toMatchObject({
      title: "Harbor Lights (New)",
      altTitles: ["Minato", "Port"],
      genres: ["Slice of life", "Drama"],
      genre: "Slice of life",
      volumePlan: [
        { n: 1, chapters: [1, 2, 3], sizeBytes: 9 },
        { n: 2, chapters: [] },
        { n: 3, chapters: [] },
      ],
    });
    expect(out[1]).toEqual({ id: 2, title: "Ink Atlas", chaps: 40 }); // no plan to extend
    expect(out[2]).toMatchObject({
      id: "u5",
      title: "Paper Foxes",
      contributed: true,
      contributor: "rin",
      author: "Rin Oda",
      chaps: 12,
      status: "Ongoing",
      volumePlan: [],
    });
  });

  it("falls back to the stored overlay when the answer is invalid or fails", async () => {
    const good = { added: [], edits: { "1": { title: "X" } } };
    service.catalogue.overlay = good;
    expect(await loadContribOverlay()).toEqual(good);
    for (const answer of [{ body: { edits: {} } }, { body: { added: [], edits: [] } }, { status: 500, body: {} }]) {
      service.script("GET /api/contrib/catalog", answer);
      expect(await loadContribOverlay()).toEqual(good);
    }
    localStorage.clear();
    service.script("GET /api/contrib/catalog", { body: { edits: {} } });
    expect(await loadContribOverlay()).toBeNull();
  });
});

describe("the user's plan corrections", () => {
  const s: CatalogueSeries = {
    id: 1,
    volumePlan: [
      { n: 1, chapters: [1, 2, 3], count: 3 },
      { n: 2, chapters: [10, 11, 12], count: 3 },
    ],
  };
  it.each<[string, { add: Record<string, number>; drop: number[] }, PlanRow[], number]>([
    [
      "chapter 12 moved to a volume 3 the plan lacks",
      { add: { "12": 3 }, drop: [] },
      [
        { n: 1, chapters: [1, 2, 3], count: 3 },
        { n: 2, chapters: [10, 11], count: 2 },
        { n: 3, chapters: [12] },
      ],
      1,
    ],
    [
      "a volume losing its last chapter goes",
      { add: { "1": 2, "2": 2 }, drop: [3] },
      [{ n: 2, chapters: [1, 2, 10, 11, 12], count: 5 }],
      3,
    ],
  ])("%s", (_, correction, expected, edited) => {
    const out = applyCorrection(s, correction);
    expect(out.volumePlan).toEqual(expected);
    expect(out.catalogPlan).toBe(s.volumePlan);
    expect(out.planEdited).toBe(edited);
  });
});

describe("covers", () => {
  it.each([
    ["https://uploads.mangadex.org/covers/m/c.jpg", "https://uploads.mangadex.org/covers/m/c.jpg.256.jpg"],
    ["https://uploads.mangadex.org/covers/m/c.jpg.512.jpg", "https://uploads.mangadex.org/covers/m/c.jpg.256.jpg"],
    ["https://uploads.mangadex.org/covers/m/c.jpg.256.jpg", "https://uploads.mangadex.org/covers/m/c.jpg.256.jpg"],
    ["https://uploads.mangadex.org/covers/m/c.png?x=1", "https://uploads.mangadex.org/covers/m/c.png.256.jpg?x=1"],
    ["https://uploads.mangadex.org/other/c.jpg", "https://uploads.mangadex.org/other/c.jpg"],
    ["https://example.org/covers/c.jpg", "https://example.org/covers/c.jpg"],
    [
      `${SITE_ORIGIN}/api/covers/proxy?url=${encodeURIComponent("https://uploads.mangadex.org/covers/m/c.jpg")}`,
      `${SITE_ORIGIN}/api/covers/proxy?url=${encodeURIComponent("https://uploads.mangadex.org/covers/m/c.jpg.256.jpg")}`,
    ],
    ["not a url", "not a url"],
  ])("shows %s as %s", (from, to) => expect(thumbnailUrl(from)).toBe(to));

  it("shows AniList covers in their medium size in rows", () => {
    expect(mediumCover("https://s4.anilist.co/file/anilistcdn/media/manga/cover/large/bx1.jpg")).toBe(
      "https://s4.anilist.co/file/anilistcdn/media/manga/cover/medium/bx1.jpg",
    );
    expect(mediumCover("https://example.org/media/manga/cover/large/bx1.jpg")).toBe(
      "https://example.org/media/manga/cover/large/bx1.jpg",
    );
  });

  it("asks the cover service with the series' numbers, and looks first covers up 3 at a time", async () => {
    service.catalogue.covers = { "1": { "2": "/c/1-2.jpg", "1": "/c/1-1.jpg" } };
    expect(await fetchVolumeCovers({ id: 1, title: "Harbor Lights", volumePlan: plan([1], [2]) })).toEqual({
      "1": `${SITE_ORIGIN}/c/1-1.jpg`,
      "2": `${SITE_ORIGIN}/c/1-2.jpg`,
    });
    expect(Object.fromEntries(service.requests("GET /api/covers")[0].query)).toEqual({
      seriesId: "1",
      title: "Harbor Lights",
      vols: "2",
      thumb: "256",
    });
    let inFlight = 0;
    let most = 0;
    const release = service.gate("GET /api/covers");
    service.route("GET /api/covers", (req) => {
      most = Math.max(most, ++inFlight);
      inFlight--;
      return { body: { matched: true, covers: { "3": `/c/${req.query.get("seriesId")}.jpg` } } };
    });
    const asked = ids(7, 10).map((id) => firstCover({ id, title: `S${id}` }));
    await until(() => service.requests("GET /api/covers").length === 4);
    await drain();
    expect(service.requests("GET /api/covers")).toHaveLength(4); // three held, the rest waiting
    release();
    expect(await Promise.all(asked)).toEqual(ids(7, 10).map((id) => `${SITE_ORIGIN}/c/${id}.jpg`));
    expect(await firstCover({ id: "10" })).toBe(`${SITE_ORIGIN}/c/10.jpg`); // remembered
    expect(service.requests("GET /api/covers")).toHaveLength(8);
    expect(most).toBe(1);
  });
});

describe("the updates feed", () => {
  it("keeps the last good feed and tells recent dates", async () => {
    service.catalogue.updates = { "1": { chaptersUpdatedAt: "2026-03-09T00:00:00Z" } };
    service.catalogue.windowDays = 3;
    expect(await loadUpdates()).toEqual({
      updates: { "1": { chaptersUpdatedAt: "2026-03-09T00:00:00Z" } },
      windowDays: 3,
    });
    service.script("GET /api/catalog/updates", { status: 500, body: {} });
    expect((await loadUpdates()).windowDays).toBe(3);
    localStorage.clear();
    service.script("GET /api/catalog/updates", { raw: "{" });
    expect(await loadUpdates()).toEqual({ updates: {}, windowDays: 7 });
    const now = Date.now();
    expect(isRecent("2026-03-09T00:00:00Z", 7, now)).toBe(true);
    expect(isRecent("2026-03-01T00:00:00Z", 7, now)).toBe(false);
    expect(isRecent("soon", 7, now)).toBe(false);
    expect(isRecent(undefined, 7, now)).toBe(false);
  });
});

describe("matching", () => {
  const catalogue: CatalogueSeries[] = [
    {
      id: 1,
      title: "Harbor Lights",
      titleRomaji: "Minato no Hikari",
      author: "Mika Arai",
      genres: ["Drama", "Romance"],
      coverImage: "https://uploads.mangadex.org/covers/h/c.jpg",
      volumePlan: plan([1, 2], [3]),
      chaps: 30,
      status: "Ongoing",
    },
    { id: 2, title: "Harbor Lights: Tides", author: "Someone", genres: ["Drama"] },
    { id: 3, title: "Salt and Iron", author: "Mika Arai", genres: ["Fantasy"] },
    { id: 4, title: "Glass Garden", genres: ["Drama", "Romance"] },
    { id: 5, title: "Paper Foxes", genres: ["Drama", "Romance", "Comedy"] },
    { id: 6, title: "Rust Runners", genres: ["Action"] },
    { id: 7, title: "The Extraordinarily Long Title", genres: [] },
  ];

  it.each([
    ["Harbor Lights v03 [Digital] (1r0n).cbz", "harbor lights"],
    ["Harbor_Lights_Vol.12_(Colored).cbz", "harbor lights"],
    ["Harbor Lights - Chapter 104.5", "harbor lights -"],
    ["[Group] Harbor Lights #12-14 {HQ}.zip", "harbor lights"],
    ["Harbor Lights 001-010 Complete English.rar", "harbor lights"],
    ["Vivid Strike", "vivid strike"],
  ])("cleans %j to %j", (name, clean) => expect(cleanName(name)).toBe(clean));

  it("matches names by exact key, and by a near key only when asked", () => {
    expect(matchForName("Harbor Lights v03 [Digital] (1r0n).cbz", catalogue)?.id).toBe(1);
    expect(matchForName("minato-no-hikari", catalogue)?.id).toBe(1);
    expect(matchForName("Harbr Lights", catalogue)).toBeNull();
    expect(matchForName("Harbr Lights", catalogue, true)?.id).toBe(1); // 12 letters: one edit allowed
    expect(matchForName("Hrbr Lights", catalogue, true)).toBeNull(); // two edits in 11 letters
    expect(matchForName("The Extraordinarly Lng Title", catalogue, true)?.id).toBe(7); // 28 letters: four allowed
    expect(matchForName("Rust", catalogue, true)).toBeNull(); // under 5 letters: exact only
  });

  it("merges the library with the catalogue, keeping the library's own count", () => {
    const lib = [
      { id: "a", title: "harbor lights", vols: 0, genre: "Local", status: "Local" },
      { id: "b", title: "Salt and Iron!", vols: 4 },
      { id: "c", title: "Unknown" },
    ];
    expect(mergeCatalogue(lib, [])).toBe(lib);
    const [a, b, c] = mergeCatalogue(lib, catalogue);
    expect(a).toMatchObject({
      matched: true,
      coverImage: "https://uploads.mangadex.org/covers/h/c.jpg.256.jpg",
      author: "Mika Arai",
      genres: ["Drama", "Romance"],
      genre: "Local",
      status: "Ongoing",
      titleRomaji: "Minato no Hikari",
      vols: 2,
      catalogVols: 2,
      catalogChaps: 30,
      catalogId: "1",
    });
    expect(b).toMatchObject({ matched: true, vols: 4, catalogVols: 0, catalogId: "3", volumePlan: [] });
    expect(c).toEqual({ id: "c", title: "Unknown", matched: false });
  });

  it("finds related series by base title then author, and similar ones within 0.15 of the best", () => {
    const { related, similar } = relatedAndSimilar(catalogue, catalogue[0]);
    expect(related.map((s) => s.id)).toEqual([2, 3]);
    // Glass Garden shares both genres (1.0); Paper Foxes' extra genre puts it at 0.56, beyond 0.15 of the best.
    expect(similar.map((s) => s.id)).toEqual([4]);
    expect(relatedAndSimilar(catalogue, null)).toEqual({ related: [], similar: [] });
  });

  it("names the series' page on the site", () => {
    expect(seriesSlug("Ōkami & Pötion: Vol. 2!")).toBe("okami-potion-vol-2");
    expect(seriesSlug("!!!")).toBe("series");
    expect(seriesSlug("a".repeat(79) + " b")).toBe("a".repeat(79));
    expect(seriesPath({ id: 12, title: "Harbor Lights" })).toBe("/series/harbor-lights-12");
    expect(seriesPath(null)).toBe("/");
  });
});
