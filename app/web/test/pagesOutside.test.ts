// The page and cover wrappers in an ordinary browser: fixed answers and nothing sent.
import { vi } from "vitest";
vi.hoisted(() => {
  vi.resetModules();
  delete (window as { __PAGELIN_INTERNALS__?: unknown }).__PAGELIN_INTERNALS__;
});

import { describe, expect, it } from "vitest";
import * as pages from "../src/api/pages";
import * as edit from "../src/api/pageEdit";
import { savePageEdits, setVolumeCover, undoPageEdit } from "../src/pageEdit/pageEditJobs";
import { hasJobs } from "../src/jobs/jobQueue";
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

  it("answers the page editor's calls at once and refuses the two previews", async () => {
    const unit = { path: "/s", indices: [0] };
    const cases: [string, () => Promise<unknown>, unknown][] = [
      ["page_edit_info", () => edit.pageEditInfo("/s", [0]), null],
      ["page_edit_units", () => edit.pageEditUnits("/s"), []],
      ["apply_page_edits", () => savePageEdits({ ...unit, sig: "x", keep: [] }), null],
      ["undo_page_edit", () => undoPageEdit("u"), null],
      ["volume_cover_info", () => edit.volumeCoverInfo("/s", [0]), null],
      ["the cover file dialog", () => edit.chooseCoverFile(), ""],
      ["set_volume_cover", () => setVolumeCover({ ...unit, file: "/c.png" }), null],
      ["page_trim_suggest", () => edit.pageTrimSuggest("/s", [0], [{ id: 0 }]), []],
      ["page_edit_history", () => edit.pageEditHistory(), []],
      ["discard_page_edit", () => edit.discardPageEdit("u"), null],
      ["resolve_volume_covers", () => edit.resolveVolumeCovers("S", 3, [1]), []],
    ];
    for (const [name, run, expected] of cases) expect(await run(), name).toEqual(expected);
    await expect(edit.coverFilePreview("/c.png")).rejects.toThrow("Cover previews need the desktop app.");
    await expect(edit.coverUrlPreview("https://x/y.png")).rejects.toThrow("Cover previews need the desktop app.");
    expect(hasJobs()).toBe(false);
    expect(requestedShellModules()).toEqual([]);
  });
});
