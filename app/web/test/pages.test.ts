// The page and cover command wrappers inside the shell: the arguments sent, and what a failure becomes.
import { beforeEach, describe, expect, it } from "vitest";
import {
  chapterPageLandscape,
  chapterThumbUrls,
  imageSrc,
  primeSeriesCovers,
  pushThumbLimit,
  readerChapters,
  readerPage,
  readThumbLimit,
  seriesThumbUrls,
  setThumbLimit,
  thumbCacheStats,
  THUMB_LIMIT_KEY,
} from "../src/api/pages";
import { bridge, flush } from "./fakeBridge";

beforeEach(() => {
  bridge.reset();
  localStorage.clear();
});

describe("page commands", () => {
  it.each([
    ["reader_page", () => readerPage("/s", 2, 5), { path: "/s", chapterIndex: 2, pageIndex: 5 }],
    ["reader_chapters", () => readerChapters("/s"), { path: "/s" }],
    ["chapter_page_landscape", () => chapterPageLandscape("/s", 1), { path: "/s", chapterIndex: 1 }],
    ["series_thumb_urls", () => seriesThumbUrls(["/a", "/b"]), { paths: ["/a", "/b"] }],
    ["chapter_thumb_urls", () => chapterThumbUrls("/s", [0, 3]), { path: "/s", indices: [0, 3] }],
  ])("%s sends its arguments and answers the result", async (cmd, run, args) => {
    bridge.reply(cmd, "answer");
    await expect(run()).resolves.toBe("answer");
    expect(bridge.calls).toEqual([{ cmd, args }]);
  });

  it.each([
    ["reader_page", () => readerPage("/s", 0, 0)],
    ["reader_chapters", () => readerChapters("/s")],
  ])("%s lets the failure through", async (cmd, run) => {
    bridge.fail(cmd, "Not a folder: /s");
    await expect(run()).rejects.toBe("Not a folder: /s");
  });

  it.each([
    ["chapter_page_landscape", () => chapterPageLandscape("/s", 9)],
    ["series_thumb_urls", () => seriesThumbUrls(["/a"])],
    ["chapter_thumb_urls", () => chapterThumbUrls("/s", [0])],
  ])("%s answers an empty list on failure", async (cmd, run) => {
    bridge.fail(cmd, "Chapter out of range");
    await expect(run()).resolves.toEqual([]);
  });

  it.each([
    ["a page without a path", () => readerPage("", 0, 0), null],
    ["covers of no paths", () => seriesThumbUrls([]), []],
    ["previews without indices", () => chapterThumbUrls("/s", []), []],
  ])("asks nothing for %s", async (_, run, expected) => {
    await expect(run()).resolves.toEqual(expected);
    expect(bridge.calls).toEqual([]);
  });

  it("primes without waiting, ignores a failure and sends nothing for no paths", async () => {
    bridge.fail("prime_series_covers", "busy");
    primeSeriesCovers([]);
    primeSeriesCovers(["/a"]);
    await flush();
    expect(bridge.calls).toEqual([{ cmd: "prime_series_covers", args: { paths: ["/a"] } }]);
  });
});

describe("cover cache limit", () => {
  it.each([
    [null, 2048],
    ["50", 2048],
    ["99", 2048],
    ["100", 100],
    ["5120", 5120],
    ["1.5", 2048],
    ["lots", 2048],
  ])("stored %j reads as %d", (stored, mb) => {
    if (stored !== null) localStorage.setItem(THUMB_LIMIT_KEY, stored);
    expect(readThumbLimit()).toBe(mb);
  });

  it.each([
    [5120, 5120],
    [1500.6, 1501],
    [20, 100],
    [Number.NaN, 100],
  ])("setting %d stores and sends %d", async (asked, mb) => {
    bridge.reply("set_thumb_cache_limit", null);
    expect(setThumbLimit(asked)).toBe(mb);
    await flush();
    expect(localStorage.getItem(THUMB_LIMIT_KEY)).toBe(String(mb));
    expect(bridge.calls).toEqual([{ cmd: "set_thumb_cache_limit", args: { mb } }]);
  });

  it("keeps the stored limit when the back end refuses it, and pushes it again", async () => {
    bridge.fail("set_thumb_cache_limit", "Cache unavailable");
    setThumbLimit(1024);
    await flush();
    pushThumbLimit();
    await flush();
    expect(localStorage.getItem(THUMB_LIMIT_KEY)).toBe("1024");
    expect(bridge.callsOf("set_thumb_cache_limit").map((c) => c.args)).toEqual([{ mb: 1024 }, { mb: 1024 }]);
  });

  it("answers the stored limit and nothing used when the usage cannot be asked", async () => {
    localStorage.setItem(THUMB_LIMIT_KEY, "5120");
    bridge.fail("thumb_cache_stats", "no cache");
    await expect(thumbCacheStats()).resolves.toEqual({ limit_mb: 5120, used_mb: 0 });
  });
});

describe("image sources", () => {
  const convert = (u: string) => "http://127.0.0.1:9/reader/?" + u.split("?")[1] + "&token=t";
  it.each([
    ["reader://localhost/?p=QQ&c=0&t=2", convert, "http://127.0.0.1:9/reader/?p=QQ&c=0&t=2&token=t"],
    ["reader://localhost/?p=QQ&c=0&t=2", undefined, "reader://localhost/?p=QQ&c=0&t=2"],
    ["https://covers.example/1.jpg", convert, "https://covers.example/1.jpg"],
    ["", convert, ""],
  ])("%s with converter %#", (url, converter, expected) => {
    Object.assign(bridge, { convertSchemeUrl: converter });
    try {
      expect(imageSrc(url)).toBe(expected);
    } finally {
      delete (bridge as { convertSchemeUrl?: unknown }).convertSchemeUrl;
    }
  });
});
