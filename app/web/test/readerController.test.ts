import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { scripted, settle, srcOf, type Script } from "./readerScript";
import type { ReaderMode } from "../src/reader/types";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

type Env = ReturnType<typeof scripted>;

async function openAt(script: Script, mode: ReaderMode = "single", solo = false): Promise<Env> {
  localStorage.setItem("pagelin.reader.mode", mode);
  if (solo) localStorage.setItem("pagelin.reader.spreadsSolo", "1");
  const env = scripted(script);
  env.ctl.sync(env.inputs());
  await settle();
  return env;
}

const key = (env: Env, k: string) => env.ctl.handleKey({ key: k, preventDefault: () => {} });

async function press(env: Env, ...keys: string[]) {
  for (const k of keys) {
    key(env, k);
    await settle();
  }
}

describe("reader controller: pages shown", () => {
  const cases: {
    name: string;
    script: Script;
    mode?: ReaderMode;
    solo?: boolean;
    steps: (env: Env) => Promise<void>;
    shown: [number, number] | null;
    second?: number | null;
    check?: (env: Env) => void;
  }[] = [
    {
      name: "landscape-aware spreads [P,P,L,P] step 0 → 2 → 3",
      script: { pages: [4], landscape: { 0: [false, false, true, false] } },
      mode: "double",
      solo: true,
      steps: async (env) => {
        expect([env.shown, env.second]).toEqual([[0, 0], 1]);
        await press(env, "ArrowRight");
        expect([env.shown, env.second]).toEqual([[0, 2], null]);
        await press(env, "ArrowRight");
      },
      shown: [0, 3],
      second: null,
    },
    {
      name: "opening page 1 of a portrait pair shows the spread from page 0",
      script: { pages: [4], landscape: { 0: [false, false, true, false] }, resume: { chapterIndex: 0, pageIndex: 1 } },
      mode: "double",
      solo: true,
      steps: async () => {},
      shown: [0, 0],
      second: 1,
    },
    {
      name: "spreads going back land on the spread's first page",
      script: { pages: [4], landscape: { 0: [false, false, true, false] }, resume: { chapterIndex: 0, pageIndex: 3 } },
      mode: "double",
      solo: true,
      steps: (env) => press(env, "ArrowLeft", "ArrowLeft"),
      shown: [0, 0],
      second: 1,
    },
    {
      name: "previous from page 0 opens the previous chapter's last page, alone in a spread",
      script: { pages: [5, 4], resume: { chapterIndex: 1, pageIndex: 0 } },
      mode: "double",
      steps: (env) => press(env, "ArrowLeft"),
      shown: [0, 4],
      second: null,
      check: (env) => expect(env.requests).toContainEqual([0, 999999]),
    },
    {
      name: "next from the last page crosses into the next chapter",
      script: { pages: [2, 3] },
      steps: (env) => press(env, "ArrowRight", "ArrowRight"),
      shown: [1, 0],
    },
    {
      name: "next at the last page of the last chapter does nothing",
      script: { pages: [2, 3], resume: { chapterIndex: 1, pageIndex: 2 } },
      steps: (env) => press(env, "ArrowRight", "PageDown"),
      shown: [1, 2],
      check: (env) => expect(env.requests.filter(([c, p]) => c > 1 || p > 2)).toEqual([]),
    },
    {
      name: "previous at the first page of the first chapter does nothing",
      script: { pages: [3] },
      steps: (env) => press(env, "ArrowLeft"),
      shown: [0, 0],
    },
    {
      name: "resume at chapter 5 when the read count ran ahead",
      script: { pages: [3, 3, 3, 3, 3, 3, 3, 3], remembered: { 5: 2 }, resume: { chapterIndex: 5, pageIndex: 2 } },
      steps: async () => {},
      shown: [5, 2],
    },
    {
      name: "the long strip's arrows go to the neighbouring chapter",
      script: { pages: [6, 6, 6], resume: { chapterIndex: 1, pageIndex: 3 } },
      mode: "webtoon",
      steps: (env) => press(env, "ArrowRight"),
      shown: [2, 0],
    },
    {
      name: "End and Home open the chapter's last and first page",
      script: { pages: [7] },
      steps: async (env) => {
        await press(env, "End");
        expect(env.shown).toEqual([0, 6]);
        await press(env, "Home");
      },
      shown: [0, 0],
    },
    {
      name: "the arrows stop at a chapter without pages, name it, and go on past it both ways",
      script: { pages: [2, 0, 3], failing: { 1: "No readable pages found in Chapter 2" } },
      steps: async (env) => {
        await press(env, "ArrowRight", "ArrowRight");
        expect(env.shown).toBeNull();
        expect(env.ctl.getState()).toMatchObject({
          readerError: "Chapter 2 — Can't be read: the file is damaged or cut short.",
          readerErrorChapter: 1,
          page: 1,
        });
        await press(env, "ArrowRight");
        expect(env.shown).toEqual([2, 0]);
        expect(env.ctl.getState()).toMatchObject({ readerError: "", readerErrorChapter: null });
        await press(env, "ArrowLeft");
        expect(env.ctl.getState().readerErrorChapter).toBe(1);
        await press(env, "ArrowLeft");
      },
      shown: [0, 1],
    },
    {
      name: "opened on a chapter without pages, the next-chapter step leaves it",
      script: {
        pages: [2, 0, 3],
        failing: { 1: "No readable pages found in Chapter 2" },
        resume: { chapterIndex: 1, pageIndex: 0 },
      },
      steps: async (env) => {
        expect(env.ctl.getState().readerErrorChapter).toBe(1);
        env.ctl.nextReaderChapter();
        await settle();
      },
      shown: [2, 0],
      check: (env) => expect(env.writes).toEqual([[2, 0, 3]]),
    },
    {
      name: "a rejected page shows the sentence and writes nothing",
      script: { pages: [3], failing: { 0: "No readable pages found in Chapter 1" } },
      steps: async () => {},
      shown: null,
      check: (env) => {
        expect(env.ctl.getState().readerError).toBe("No readable pages found in Chapter 1");
        expect(env.ctl.getState().readerLoading).toBe(false);
        expect(env.writes).toEqual([]);
      },
    },
  ];

  it.each(cases)("$name", async ({ script, mode, solo, steps, shown, second, check }) => {
    const env = await openAt(script, mode, solo);
    await steps(env);
    expect(env.shown).toEqual(shown);
    if (second !== undefined) expect(env.second).toBe(second);
    check?.(env);
  });
});

describe("reader controller: requests, cache and progress", () => {
  it("fetches three ahead, one behind and the next chapter's first page near the end", async () => {
    const env = await openAt({ pages: [6, 4], resume: { chapterIndex: 0, pageIndex: 3 } });
    expect(env.requests).toEqual([
      [0, 3],
      [0, 4],
      [0, 5],
      [0, 2],
      [1, 0],
    ]);
    // Every result's image starts loading off-screen.
    expect(env.preloaded).toContain(srcOf(1, 0));
    // Turning within the fetched pages costs no command.
    env.requests.length = 0;
    await press(env, "ArrowLeft", "ArrowRight", "ArrowRight");
    expect(env.requests.filter(([c, p]) => c === 0 && p >= 2 && p <= 5)).toEqual([]);
  });

  it("the thirty-seventh distinct result pushes out the first one", async () => {
    const env = await openAt({ pages: [100] });
    for (let p = 1; p <= 36; p++) await env.ctl.getReaderPage(env.series.path, 0, p);
    // Cached: pages 1..36 (page 0 went out first), so asking page 36 again costs nothing and page 0 a command.
    expect(env.ctl.cached(env.series.path, 0, 0)).toBeUndefined();
    expect(env.ctl.cached(env.series.path, 0, 1)).toBeDefined();
    const before = env.requests.length;
    await env.ctl.getReaderPage(env.series.path, 0, 36);
    expect(env.requests.length).toBe(before);
    await env.ctl.getReaderPage(env.series.path, 0, 0);
    expect(env.requests.length).toBe(before + 1);
  });

  it("drops key presses while a page is loading", async () => {
    const env = await openAt({ pages: [10] });
    env.hold();
    env.ctl.seekReaderFraction(1);
    await settle();
    const n = env.requests.length;
    await press(env, "ArrowLeft", "ArrowLeft", "ArrowRight");
    expect(env.requests.length).toBe(n);
    env.hold(false);
    env.release();
    await settle();
    expect(env.shown).toEqual([0, 9]);
  });

  it("fifty quick seeks end on the last one; late answers are neither shown nor written", async () => {
    const env = await openAt({ pages: [60] });
    env.writes.length = 0;
    env.hold();
    for (let i = 1; i <= 50; i++) env.ctl.seekReaderFraction(i / 59);
    await settle();
    env.release(true); // the last request is answered first, the older ones after it
    await settle();
    env.hold(false);
    env.release();
    await settle();
    expect(env.shown).toEqual([0, 50]);
    expect(env.writes).toEqual([[0, 50, 60]]);
  });

  it("writes the strip's and the book's positions at most once per 300 ms, always the latest", async () => {
    const env = await openAt({ pages: [40, 10] }, "webtoon");
    expect(env.writes).toEqual([[0, 0, 40]]);
    vi.advanceTimersByTime(1000);
    env.ctl.reportWebtoonPage(1);
    env.ctl.reportWebtoonPage(2);
    env.ctl.reportWebtoonPage(3);
    expect(env.writes.at(-1)).toEqual([0, 1, 40]);
    vi.advanceTimersByTime(299);
    expect(env.writes.length).toBe(2);
    vi.advanceTimersByTime(1);
    expect(env.writes.at(-1)).toEqual([0, 3, 40]);
    env.ctl.reportBookPage(1, 4);
    expect(env.shown).toEqual([1, 4]);
    expect(env.ctl.getState().reader?.chapter_label).toBe("Chapter 2");
    // Leaving the reader performs the pending write at once.
    env.ctl.sync(env.inputs({ view: "series" }));
    expect(env.writes.at(-1)).toEqual([1, 4, 10]);
  });

  it("opens a volume at the last position inside it, else at its first chapter", async () => {
    const env = scripted({ pages: [3, 3, 3, 3], remembered: { 2: 1 } });
    const vols = [
      { n: 1, startIndex: 0 },
      { n: 2, startIndex: 2 },
    ];
    env.series.lastChapterIndex = 3;
    env.series.lastPageIndex = 1;
    env.ctl.sync(env.inputs({ view: "series", volumeOptions: vols }));
    env.ctl.openReaderVolume(2);
    expect(env.views).toEqual(["reader"]);
    env.ctl.sync(env.inputs({ volumeOptions: vols }));
    await settle();
    expect(env.shown).toEqual([3, 1]);
    env.ctl.openReaderVolume(0);
    await settle();
    expect(env.shown).toEqual([0, 0]);
    env.ctl.nextReaderChapter();
    await settle();
    env.ctl.nextReaderChapter();
    await settle();
    expect(env.shown).toEqual([2, 1]); // its remembered page
  });

  it("a position asked for while the chapter list still loads wins over the resume position", async () => {
    const env = scripted({ pages: [3, 3, 3], resume: { chapterIndex: 0, pageIndex: 2 } });
    env.ctl.sync(env.inputs());
    env.ctl.openReaderAt(2, 1);
    await settle();
    expect(env.shown).toEqual([2, 1]);
    expect(env.requests).not.toContainEqual([0, 2]);
  });

  it("seeks across a volume's chapters by fraction", async () => {
    const env = scripted({ pages: [4, 4, 4, 4] });
    const vols = [
      { n: 1, startIndex: 0 },
      { n: 2, startIndex: 3 },
    ];
    env.ctl.sync(env.inputs({ volumeOptions: vols }));
    await settle();
    env.ctl.seekReaderVolumeFraction(6 / 11);
    await settle();
    expect(env.shown).toEqual([1, 2]);
    env.ctl.seekReaderVolumeFraction(1);
    await settle();
    expect(env.shown).toEqual([2, 3]);
  });
});

describe("reader controller: auto-turn, fullscreen and leaving", () => {
  it("turns every few seconds and switches itself off at the end", async () => {
    const env = await openAt({ pages: [2, 2] });
    env.ctl.setAutoTurnSecs(2);
    env.ctl.setAutoTurn(true);
    for (let i = 0; i < 3; i++) {
      await vi.advanceTimersByTimeAsync(2000);
      await settle();
    }
    expect(env.shown).toEqual([1, 1]);
    expect(env.ctl.getState().autoTurn).toBe(true);
    await vi.advanceTimersByTimeAsync(2000);
    expect(env.ctl.getState().autoTurn).toBe(false);
    expect(env.shown).toEqual([1, 1]);
  });

  it("Escape in fullscreen leaves fullscreen only; a second Escape leaves the reader", async () => {
    const env = await openAt({ pages: [3] });
    const full = vi.spyOn(env.deps, "setFullscreen");
    await press(env, "f");
    expect(env.ctl.getState().readerFullscreen).toBe(true);
    await press(env, "Escape");
    expect(env.ctl.getState().readerFullscreen).toBe(false);
    expect(env.views).toEqual([]);
    await press(env, "Escape");
    expect(env.views).toEqual(["series"]);
    expect(full.mock.calls).toEqual([[true], [false]]);
  });

  it("ignores keys with modifiers, in fields, or while another pane is active", async () => {
    const env = await openAt({ pages: [5] });
    const input = document.createElement("input");
    expect(env.ctl.handleKey({ key: "ArrowRight", ctrlKey: true })).toBe(false);
    expect(env.ctl.handleKey({ key: "ArrowRight", target: input })).toBe(false);
    env.ctl.sync(env.inputs({ keysActive: false }));
    expect(env.ctl.handleKey({ key: "ArrowRight" })).toBe(false);
    await settle();
    expect(env.shown).toEqual([0, 0]);
  });
});
