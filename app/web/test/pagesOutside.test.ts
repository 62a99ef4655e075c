// The page and cover wrappers in an ordinary browser: fixed answers and nothing sent.
import { vi } from "vitest";
vi.hoisted(() => {
  vi.resetModules();
  delete (window as { __PAGELIN_INTERNALS__?: unknown }).__PAGELIN_INTERNALS__;
});

import { describe, expect, it } from "vitest";
import * as pages from "../src/api/pages";
import { requestedShellModules } from "../src/transport/bridge";

describe("page commands outside the shell", () => {
  it("answers every wrapper without loading the shell", async () => {
    localStorage.setItem(pages.THUMB_LIMIT_KEY, "1024");
    const cases: [string, () => unknown, unknown][] = [
      ["reader_page", () => pages.readerPage("/s", 0, 0), null],
      ["reader_chapters", () => pages.readerChapters("/s"), []],
      ["chapter_page_landscape", () => pages.chapterPageLandscape("/s", 0), []],
      ["series_thumb_urls", () => pages.seriesThumbUrls(["/a"]), []],
      ["chapter_thumb_urls", () => pages.chapterThumbUrls("/s", [0]), []],
      ["prime_series_covers", () => pages.primeSeriesCovers(["/a"]), undefined],
      ["thumb_cache_stats", () => pages.thumbCacheStats(), { limit_mb: 1024, used_mb: 0 }],
      ["set_thumb_cache_limit", () => pages.setThumbLimit(5120), 5120],
      ["push", () => pages.pushThumbLimit(), undefined],
    ];
    for (const [name, run, expected] of cases) expect(await run(), name).toEqual(expected);
    expect(localStorage.getItem(pages.THUMB_LIMIT_KEY)).toBe("5120");
    expect(requestedShellModules()).toEqual([]);
  });
});
