import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { scripted, settle, srcOf, type Script } from "./readerScript";
import type { ReaderMode, ReaderSeries } from "../src/reader/types";

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

async function openAt(script: Script, mode: ReaderMode = "single") {
  localStorage.setItem("pagelin.reader.mode", mode);
  const env = scripted(script);
  env.ctl.sync(env.inputs());
  await settle();
  return env;
}

describe("a room's hooks: position, goTo and next", () => {
  it("reports the spread's first page and skips a goTo to a page already shown", async () => {
    const env = await openAt(
      { pages: [6, 6], labels: { 1: "Ch. 2" }, resume: { chapterIndex: 1, pageIndex: 2 } },
      "double",
    );
    expect(env.ctl.position()).toEqual({ series: "Series", chapter: 1, label: "Ch. 2", page: 2 });
    const before = env.requests.length;
    env.ctl.goTo(1, 2);
    env.ctl.goTo(1, 3);
    await settle();
    expect(env.requests.length).toBe(before);
    env.ctl.goTo(0, -4);
    await settle();
    expect(env.shown).toEqual([0, 0]);
  });

  it("lets a room take the next press, while turnNext still turns", async () => {
    const env = await openAt({ pages: [5] });
    let pressed = 0;
    env.ctl.nextOverride = () => (pressed++, true);
    env.ctl.handleKey({ key: "ArrowRight", preventDefault: () => {} });
    await settle();
    expect([pressed, env.shown]).toEqual([1, [0, 0]]);
    env.ctl.turnNext();
    await settle();
    expect(env.shown).toEqual([0, 1]);
    env.ctl.nextOverride = () => false;
    env.ctl.handleKey({ key: "ArrowRight", preventDefault: () => {} });
    await settle();
    expect(env.shown).toEqual([0, 2]);
  });

  it("gives the shown page images: both of a spread, the current one in the long strip", async () => {
    const env = await openAt({ pages: [6] }, "double");
    expect(env.ctl.pageSources()).toEqual([srcOf(0, 0), srcOf(0, 1)]);
    env.ctl.setReadingMode("webtoon");
    env.ctl.reportWebtoonPage(4);
    expect(env.ctl.pageSources()).toEqual([srcOf(0, 4)]);
  });
});

describe("a room's hooks: opening a series by title", () => {
  const other: ReaderSeries = { id: "s2", path: "/lib/Other", title: "Blue Période!" };
  it.each([
    { name: "a volume by number", req: { series: "blue periode", volume: 3 }, at: 4 },
    { name: "an unknown volume takes the first", req: { series: "BLUE PERIODE", volume: 9 }, at: 2 },
    { name: "a chapter index", req: { series: "Blue-Periode", chapter: 1 }, at: 1 },
  ])("jumps to $name once the chapters are listed", async ({ req, at }) => {
    const env = await openAt({ pages: [3, 3, 3, 3, 3, 3] });
    const shown: string[] = [];
    const vols = [
      { n: 1, startIndex: 2 },
      { n: 3, startIndex: 4 },
    ];
    const base = { library: [env.series, other], showSeries: (s: ReaderSeries) => void shown.push(s.id) };
    env.ctl.sync(env.inputs({ ...base, view: "series" }));
    expect(env.ctl.openSeries(req)).toBe(true);
    expect(shown).toEqual(["s2"]);
    env.ctl.sync(env.inputs({ ...base, cur: other, volumeOptions: vols }));
    await settle();
    expect(env.shown).toEqual([at, 0]);
  });

  it("answers false for a series the library lacks, or a title of punctuation only", async () => {
    const env = await openAt({ pages: [3] });
    env.ctl.sync(env.inputs({ library: [env.series], showSeries: () => {} }));
    expect(env.ctl.openSeries({ series: "Not Here" })).toBe(false);
    expect(env.ctl.openSeries({ series: "?!" })).toBe(false);
  });
});

describe("a room's hooks: imposed layouts", () => {
  const stored = () => localStorage.getItem("pagelin.reader.mode");

  it("switches a two-page reader to one page, refuses the others and restores its own", async () => {
    const env = await openAt({ pages: [8] }, "double");
    env.ctl.onRoomLayout("single");
    await settle();
    expect([env.ctl.getState().readerMode, env.second, stored()]).toEqual(["single", null, "double"]);
    expect(env.ctl.refusedLayout("double")).toBe("The room reads one page at a time — the host picks the layout.");
    expect(env.ctl.refusedBook()).toBe("The room reads one page at a time, so book mode is off while you're in it.");
    expect(env.ctl.refusedLayout("single")).toBeNull();
    env.ctl.onRoomLayout(null);
    await settle();
    expect([env.ctl.getState().readerMode, env.second]).toEqual(["double", 1]);
    expect(env.ctl.refusedLayout("webtoon")).toBeNull();
  });

  it("leaves the long strip alone, in and after a room's layout", async () => {
    const env = await openAt({ pages: [8] }, "webtoon");
    env.ctl.onRoomLayout("double");
    expect(env.ctl.getState().readerMode).toBe("webtoon");
    expect(env.ctl.refusedLayout("single")).toBe("The room reads two pages at a time — the host picks the layout.");
    env.ctl.onRoomLayout(null);
    expect(env.ctl.getState().readerMode).toBe("webtoon");
  });

  it("keeps the room's layout when the series changes, and restores a choice stored meanwhile", async () => {
    const env = await openAt({ pages: [8] }, "webtoon");
    env.ctl.setReadingMode("single");
    env.ctl.onRoomLayout("double");
    env.ctl.setReadingMode("single");
    expect(env.ctl.getState().readerMode).toBe("double");
    env.ctl.sync(env.inputs({ cur: { ...env.series, id: "s9", title: "Else", path: "/lib/Else" } }));
    await settle();
    expect(env.ctl.getState().readerMode).toBe("double");
    env.ctl.onRoomLayout(null);
    expect(env.ctl.getState().readerMode).toBe("single");
  });
});
