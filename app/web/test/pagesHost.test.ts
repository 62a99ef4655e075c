// What follows a page edit: the reading progress moved with the pages, the notices' and history's texts,
// the Pages view's card order and picks, and the cover batch's counting.
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ChapterMapEntry, EditUnit, PageEditResult, RemapEntry } from "../src/api/pageEdit";
import type { CoverTarget } from "../src/frameState/context";
import { readProgress, writeProgress, type ProgressRecord } from "../src/library/progress";
import { seriesEditTitle } from "../src/library/editTitle";
import { runCoverBatch, type BatchDeps } from "../src/views/pages/coverBatch";
import { ageText, batchSummary, emptiedBanner, entryLine, savedNotice, sizeText } from "../src/pageEdit/pagesText";
import { pickedTarget, shownUnits } from "../src/views/pages/PagesView";
import { remapRecord, remapSeriesProgress } from "../src/views/pages/progressRemap";

describe("remapping a progress record", () => {
  const rec = (r: ProgressRecord) => r;
  it.each<[string, ProgressRecord, RemapEntry[], ChapterMapEntry[], ProgressRecord | null]>([
    ["nothing to map", rec({ chapterIndex: 1, pageIndex: 2 }), [], [], null],
    [
      "the position found in the remap moves chapter and page",
      rec({ chapterIndex: 1, pageIndex: 2 }),
      [[1, 2, 3, 0]],
      [],
      { chapterIndex: 3, pageIndex: 0 },
    ],
    [
      "a position whose chapter is only in the chapter map keeps its page",
      rec({ chapterIndex: 2, pageIndex: 7 }),
      [[1, 0, 1, 1]],
      [[2, 4]],
      { chapterIndex: 4, pageIndex: 7, read: 0 },
    ],
    [
      "a position found nowhere resets when the chapter map is not empty",
      rec({ chapterIndex: 5, pageIndex: 3 }),
      [],
      [[0, 0]],
      { chapterIndex: 0, pageIndex: 0, read: 0 },
    ],
    [
      "without a chapter map a chapter maps to itself",
      rec({ chapterIndex: 5, pageIndex: 3 }),
      [[0, 0, 0, 1]],
      [],
      null,
    ],
    [
      "read is one past the largest new chapter of the chapters read",
      rec({ chapterIndex: 0, pageIndex: 0, read: 2 }),
      [],
      [
        [0, 0],
        [1, 2],
      ],
      { chapterIndex: 0, pageIndex: 0, read: 3 },
    ],
    [
      "read drops to 0 when no read chapter is left",
      rec({ chapterIndex: 0, pageIndex: 0, read: 1 }),
      [],
      [[1, 0]],
      { chapterIndex: 0, pageIndex: 0, read: 0 },
    ],
    [
      "chapter pages follow their pages and drop a page that left its chapter",
      rec({ chapterIndex: 0, pageIndex: 0, chapterPages: { "0": 4, "1": 2, "2": 9 } }),
      [
        [0, 4, 0, 3],
        [1, 2, 2, 0],
      ],
      [
        [0, 0],
        [1, 1],
        [2, 2],
      ],
      { chapterIndex: 0, pageIndex: 0, read: 0, chapterPages: { "0": 3, "2": 9 } },
    ],
    [
      "a chapter page missing from the remap of its chapter is dropped",
      rec({ chapterIndex: 0, pageIndex: 0, chapterPages: { "1": 8 } }),
      [[1, 0, 1, 0]],
      [],
      { chapterIndex: 0, pageIndex: 0, chapterPages: {} },
    ],
    [
      "a remap that changes nothing stores nothing",
      rec({ chapterIndex: 1, pageIndex: 1, read: 1 }),
      [[1, 1, 1, 1]],
      [
        [0, 0],
        [1, 1],
      ],
      null,
    ],
  ])("%s", (_, before, remap, chapterMap, want) => {
    const got = remapRecord(before, remap, chapterMap);
    if (want === null) expect(got).toBeNull();
    else expect(got).toEqual({ ...before, ...want });
  });

  it("stores a changed record with its time and raises the event; an unchanged one neither", () => {
    const series = { title: "Blue Sky", path: "/lib/Blue Sky", id: "1" };
    writeProgress({ "t:blue-sky": { chapterIndex: 1, pageIndex: 2, title: "Blue Sky", updatedAt: 5 } });
    const heard = vi.fn();
    window.addEventListener("pagelin:progress-changed", heard);
    expect(remapSeriesProgress(series, [[1, 2, 1, 2]], [])).toBe(false);
    expect(heard).not.toHaveBeenCalled();
    expect(remapSeriesProgress(series, [[1, 2, 0, 9]], [])).toBe(true);
    expect(heard).toHaveBeenCalledTimes(1);
    const stored = readProgress()["t:blue-sky"];
    expect(stored).toMatchObject({ chapterIndex: 0, pageIndex: 9, title: "Blue Sky" });
    expect(stored.updatedAt).toBeGreaterThan(5);
    expect(remapSeriesProgress({ ...series, title: "Other" }, [[1, 2, 0, 0]], [])).toBe(false);
    window.removeEventListener("pagelin:progress-changed", heard);
  });
});

describe("texts", () => {
  it.each([
    [0, "1 KB"],
    [1023, "1 KB"],
    [2047, "1 KB"],
    [1_048_575, "1023 KB"],
    [1_048_576, "1 MB"],
    [1_073_741_823, "1023 MB"],
    [1_073_741_824, "1.0 GB"],
    [1_610_612_736, "1.5 GB"],
  ])("a size of %i bytes reads %s", (bytes, want) => {
    expect(sizeText(bytes)).toBe(want);
  });

  const now = Date.UTC(2026, 0, 10, 12, 0, 0);
  it.each([
    [59_999, "just now"],
    [60_000, "1 min ago"],
    [3_599_999, "59 min ago"],
    [3_600_000, "1 h ago"],
    [86_399_999, "23 h ago"],
  ])("an age of %i ms reads %s", (ms, want) => {
    expect(ageText(now - ms, now)).toBe(want);
  });

  it("gives an age of a day or more as the local date", () => {
    expect(ageText(now - 86_400_000, now)).toBe(new Date(now - 86_400_000).toLocaleDateString());
  });

  it("writes the history line with deletions only when there were some", () => {
    const e = { id: "a", title: "", seriesPath: "/x", created: now - 120_000, files: 1, available: true };
    expect(entryLine({ ...e, kept: 20, deleted: 0, bytes: 3 * 1_048_576 }, now)).toBe(
      "2 min ago · 20 pages kept · backup 3 MB",
    );
    expect(entryLine({ ...e, kept: 1, deleted: 2, bytes: 10 }, now)).toBe(
      "2 min ago · 1 pages kept · 2 deleted · backup 1 KB",
    );
  });

  it.each<[Pick<PageEditResult, "kept" | "deleted">, string]>([
    [{ kept: 1, deleted: 0 }, "1 page saved."],
    [{ kept: 23, deleted: 1 }, "23 pages saved · 1 deleted."],
  ])("a save of %j reads %s", (r, want) => {
    expect(savedNotice(r)).toBe(want);
  });

  it.each([
    [
      { added: 1, had: 1, notFound: 1, failed: 0 },
      "Added 1 cover · 1 already had one or can't take one · 1 not found on MangaDex.",
    ],
    [{ added: 3, had: 0, notFound: 0, failed: 0 }, "Added 3 covers."],
    [{ added: 0, had: 0, notFound: 0, failed: 2 }, "No covers added · 2 failed."],
    [{ added: 0, had: 2, notFound: 0, failed: 1 }, "No covers added · 2 already had one or can't take one · 1 failed."],
  ])("the batch summary of %j reads %s", (counts, want) => {
    expect(batchSummary(counts)).toBe(want);
  });

  it.each([
    [["Vol 01"], "Saving removes Vol 01 — no pages left (they were moved or deleted). Undo brings it back."],
    [["A", "B"], "Saving removes A, B — no pages left (they were moved or deleted). Undo brings them back."],
  ])("the emptied-chapters banner for %j", (labels, want) => {
    expect(emptiedBanner(labels)).toBe(want);
  });

  it.each<[string[], boolean, string]>([
    [["3"], false, "Blue · VOL.3"],
    [["7"], true, "Blue · CH.7"],
    [["1", "2"], false, "Blue · 2 volumes"],
    [["1", "2", "4"], true, "Blue · 3 chapters"],
  ])("the series view's edit title for %j (chapter cards %s)", (numbers, chapters, want) => {
    expect(seriesEditTitle("Blue", numbers, chapters)).toBe(want);
  });
});

describe("the Pages view's cards", () => {
  const unit = (label: string, ...indices: number[]): EditUnit => ({ label, indices, thumb: "", convert: false });
  const units = [unit("Vol 10", 9, 10), unit("Vol 2", 2), unit("Extras", 11), unit("vol 1", 0, 1)];

  it.each<[string, string, "reading" | "name", boolean, string[]]>([
    ["reading order as answered", "", "reading", false, ["Vol 10", "Vol 2", "Extras", "vol 1"]],
    ["names with numbers in numeric order", "", "name", false, ["Extras", "vol 1", "Vol 2", "Vol 10"]],
    ["reversed", "", "name", true, ["Vol 10", "Vol 2", "vol 1", "Extras"]],
    ["filtered ignoring case and spaces around", "  VOL ", "reading", false, ["Vol 10", "Vol 2", "vol 1"]],
  ])("%s", (_, filter, sort, reversed, want) => {
    expect(shownUnits(units, filter, sort, reversed).map((u) => u.label)).toEqual(want);
  });

  it("opens picked cards on their merged indices, labelled by the first picked in the list", () => {
    const picked = new Set(["0,1", "9,10", "11"]);
    expect(pickedTarget(units, picked)).toEqual({ indices: [0, 1, 9, 10, 11], label: "Vol 10 + 2 more" });
    expect(pickedTarget(units, new Set(["2"]))).toEqual({ indices: [2], label: "Vol 2" });
  });
});

describe("the cover batch", () => {
  const target = (n: number): CoverTarget => ({
    n,
    indices: [n],
    title: `Blue · VOL.${n}`,
    path: "/lib/Blue",
    seriesTitle: "Blue",
    volCount: 4,
    series: null,
  });
  const result = (undoId: string): PageEditResult => ({
    undoId,
    kept: 10,
    deleted: 0,
    changedFiles: 1,
    remap: [],
    chapterMap: [],
    warnings: [],
  });
  let deps: BatchDeps;
  beforeEach(() => {
    deps = {
      resolve: vi.fn(async (): Promise<[number, string][]> => [
        [1, "https://covers/1.jpg"],
        [3, "https://covers/3.jpg"],
        [4, "https://covers/4.jpg"],
      ]),
      info: vi.fn(async (_p: string, indices: number[]) => ({
        editable: indices[0] !== 4,
        reason: "",
        hasCover: indices[0] === 1,
        current: "",
      })),
      setCover: vi.fn(async (r) => {
        if (r.url?.endsWith("3.jpg")) return result("u3");
        throw new Error("Couldn't download the cover: 404");
      }),
      remap: vi.fn(() => false),
    };
  });

  it("skips covered, uneditable and unfound volumes, and goes on after a failure", async () => {
    const run = await runCoverBatch([target(1), target(2), target(3), target(4), target(5)], deps);
    expect(run).toMatchObject({ added: 1, had: 2, notFound: 2, failed: 0, undoIds: ["u3"] });
    expect(deps.resolve).toHaveBeenCalledWith("Blue", 4, [1, 2, 3, 4, 5]);
    expect(deps.setCover).toHaveBeenCalledTimes(1);
    expect(deps.setCover).toHaveBeenCalledWith({
      path: "/lib/Blue",
      indices: [3],
      url: "https://covers/3.jpg",
      title: "Blue · VOL.3",
    });
  });

  it("counts failed volumes and a failed look-up as nothing found", async () => {
    deps.info = vi.fn(async () => ({ editable: true, reason: "", hasCover: false, current: "" }));
    const failing = await runCoverBatch([target(1), target(2)], deps);
    expect(failing).toMatchObject({ added: 0, notFound: 1, failed: 1 });
    deps.resolve = vi.fn(async () => {
      throw new Error("offline");
    });
    expect(await runCoverBatch([target(3)], deps)).toMatchObject({ added: 0, notFound: 1 });
  });
});
