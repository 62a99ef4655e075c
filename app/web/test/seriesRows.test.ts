// Volume rows, their read state and fractions, the resume label and the chapter buttons.
import { describe, expect, it } from "vitest";
import {
  buildVolumeRows,
  chapterGroups,
  chapterState,
  formatSize,
  isChapterUnit,
  isRowRead,
  readFraction,
  resumeLabel,
  type ReadContext,
  type RowSource,
} from "../src/library/volumeRows";

const series = (over: Partial<RowSource>): RowSource => ({ chapters: 0, vols: 0, read: 0, ...over });
const shape = (rows: ReturnType<typeof buildVolumeRows>) =>
  rows.map((r) => [r.n, r.startIndex, r.endIndex, r.count, r.range, r.pill].join("|"));

describe("volume rows", () => {
  const cases: { name: string; s: RowSource; volumes?: unknown; numbers?: unknown[] | null; want: string[] }[] = [
    {
      name: "25 chapters in 3 volumes split 9, 9, 7",
      s: series({ chapters: 25, vols: 3 }),
      want: ["01|0|8|9|Ch. 1–9|9 ch", "02|9|17|9|Ch. 10–18|9 ch", "03|18|24|7|Ch. 19–25|7 ch"],
    },
    {
      name: "read 9: the first row is done, the second starts at 9 and is not partial",
      s: series({ chapters: 25, vols: 3, read: 9 }),
      want: ["01|0|8|9|Ch. 1–9|✓ Read", "02|9|17|9|Ch. 10–18|9 ch", "03|18|24|7|Ch. 19–25|7 ch"],
    },
    {
      name: "read 12: the second row is partly read",
      s: series({ chapters: 25, vols: 3, read: 12 }),
      want: ["01|0|8|9|Ch. 1–9|✓ Read", "02|9|17|9|Ch. 10–18|3/9", "03|18|24|7|Ch. 19–25|7 ch"],
    },
    {
      name: "an even split numbers chapters by the known numbers",
      s: series({ chapters: 4, vols: 2 }),
      numbers: [0, 1, 1.5, 2],
      want: ["01|0|1|2|Ch. 0–1|2 ch", "02|2|3|2|Ch. 1.5–2|2 ch"],
    },
    {
      name: "more volumes than chapters drops the empty volumes",
      s: series({ chapters: 2, vols: 5 }),
      want: ["01|0|0|1|Ch. 1–1|1 ch", "02|1|1|1|Ch. 2–2|1 ch"],
    },
    {
      name: "estimated volumes without a list give one row per chapter, duplicates numbered",
      s: series({ chapters: 4, vols: 2, volumesEstimated: true }),
      numbers: [4, 5, 5, 6],
      want: ["04|0|0|1||", "05|1|1|1||", "5 (2)|2|2|1||", "06|3|3|1||"],
    },
    {
      name: "chapter numbers of the wrong length are ignored",
      s: series({ chapters: 2, vols: 1, volumesEstimated: true }),
      numbers: [7],
      want: ["01|0|0|1||", "02|1|1|1||"],
    },
    {
      name: "the volume list wins over the estimate; empty volumes are left out; bad entries ignored",
      s: series({ chapters: 3, vols: 9, volumesEstimated: true, read: 1 }),
      volumes: [
        { n: 1, chapters: [{ num: 1, index: 0 }], bytes: 10 },
        { n: 2, chapters: [] },
        { n: "x", chapters: [] },
        {
          n: 3.5,
          chapters: [
            { num: 2, index: 1 },
            { num: 3, index: 2 },
          ],
        },
      ],
      want: ["01|0|0|1|Ch. 1–1|✓ Read", "3.5|1|2|2|Ch. 2–3|2 ch"],
    },
    {
      name: "a plan volume renumbers a listed volume none of whose numbers it knows",
      s: series({ chapters: 2, vols: 1, volumePlan: [{ n: 1, chapters: [10, 11] }] }),
      volumes: [
        {
          n: 1,
          chapters: [
            { num: 1, index: 0 },
            { num: 2, index: 1 },
          ],
        },
      ],
      want: ["01|0|1|2|Ch. 10–11|2 ch"],
    },
    {
      name: "volume archives: one whole-volume row per archive, plan numbers when listed",
      s: series({ chapters: 2, vols: 2, volumeArchives: true, volumePlan: [{ n: 2, chapters: [8, 9] }] }),
      want: ["01|0|0|1||", "02|1|1|2|Ch. 8–9|2 ch"],
    },
    {
      name: "volume archives with a gap: each row is numbered by its file, and the plan follows that number",
      s: series({
        chapters: 3,
        vols: 3,
        volumeArchives: true,
        read: 3,
        volumePlan: [
          { n: 3, chapters: [5, 6] },
          { n: 4, chapters: [7, 8] },
        ],
      }),
      numbers: [1, 2, 4],
      want: ["01|0|0|1||✓ Read", "02|1|1|1||✓ Read", "04|2|2|2|Ch. 7–8|✓ Read"],
    },
    {
      name: "a plan places chapters by their numbers, leaving out what is not on disk",
      s: series({
        chapters: 3,
        vols: 2,
        volumePlan: [
          { n: 1, chapters: [1, 2] },
          { n: 2, chapters: [3, 4] },
          { n: 3, chapters: [9] },
        ],
      }),
      numbers: [1, 2, 3],
      want: ["01|0|1|2|Ch. 1–2|2 ch", "02|2|2|1|Ch. 3–3|1 ch"],
    },
    {
      name: "a plan without known numbers places by number and drops indices past the end",
      s: series({
        chapters: 3,
        vols: 2,
        volumePlan: [
          { n: 1, chapters: [1, 2] },
          { n: 2, chapters: [3, 4] },
        ],
      }),
      want: ["01|0|1|2|Ch. 1–2|2 ch", "02|2|2|1|Ch. 3–3|1 ch"],
    },
  ];
  it.each(cases)("$name", ({ s, volumes, numbers, want }) => {
    expect(shape(buildVolumeRows(s, volumes ?? null, numbers ?? null))).toEqual(want);
  });

  it("marks chapter-unit mode and incomplete plan volumes", () => {
    expect(isChapterUnit(buildVolumeRows(series({ chapters: 12, vols: 3, volumesEstimated: true }), null, null))).toBe(
      true,
    );
    expect(isChapterUnit(buildVolumeRows(series({ chapters: 12, vols: 3 }), null, null))).toBe(false);
    const [row] = buildVolumeRows(
      series({ chapters: 1, vols: 1, volumePlan: [{ n: 1, chapters: [1, 2, 3] }] }),
      null,
      [1],
    );
    expect([row.incomplete, row.chLabel]).toEqual([true, "1 of 3 chapters"]);
    const [single] = buildVolumeRows(
      series({ chapters: 1, vols: 1, volumePlan: [{ n: 1, chapters: [1] }] }),
      null,
      [1],
    );
    expect([single.incomplete, single.chLabel]).toEqual([false, "1 chapter"]);
  });
});

describe("read state", () => {
  const twoChapters = (read: number) => buildVolumeRows(series({ chapters: 2, vols: 1, read }), null, null);
  const ctx = (over: Partial<ReadContext>): ReadContext => ({
    read: 0,
    overrides: null,
    pageCounts: null,
    remembered: {},
    ...over,
  });
  const cases: { name: string; c: ReadContext; fraction: number | null; read: boolean }[] = [
    {
      name: "page 9 of the first of two 20-page chapters",
      c: ctx({ pageCounts: { 0: 20, 1: 20 }, remembered: { 0: 9 } }),
      fraction: 0.25,
      read: false,
    },
    { name: "no page counts: no fraction", c: ctx({ remembered: { 0: 9 } }), fraction: null, read: false },
    { name: "no remembered page: no fraction", c: ctx({ pageCounts: { 0: 20, 1: 20 } }), fraction: null, read: false },
    {
      name: "the last two pages count as the end",
      c: ctx({ pageCounts: { 0: 20, 1: 20 }, remembered: { 1: 18 } }),
      fraction: 1,
      read: true,
    },
    {
      name: "chapters below read add their pages",
      c: ctx({ read: 1, pageCounts: { 0: 20, 1: 20 }, remembered: { 0: 2 } }),
      fraction: 0.5,
      read: false,
    },
    { name: "an override to read", c: ctx({ overrides: { "01": true } }), fraction: 1, read: true },
    {
      name: "an unread override beats done",
      c: ctx({ read: 2, overrides: { "01": false } }),
      fraction: 0,
      read: false,
    },
    { name: "done without fraction", c: ctx({ read: 2 }), fraction: null, read: true },
  ];
  it.each(cases)("$name", ({ c, fraction, read }) => {
    expect(readFraction(twoChapters(c.read), 0, c)).toBe(fraction);
    expect(isRowRead(twoChapters(c.read), 0, c)).toBe(read);
  });

  it("a whole-volume row covers the chapters up to the next row", () => {
    const rows = buildVolumeRows(series({ chapters: 3, vols: 3, volumeArchives: true }), null, null);
    rows[0].chapters = [];
    rows[1].startIndex = 2;
    expect(readFraction(rows, 0, ctx({ pageCounts: { 0: 10, 1: 10, 2: 10 }, remembered: { 1: 4 } }))).toBe(15 / 20);
  });
});

describe("resume label and chapters", () => {
  const split = buildVolumeRows(series({ chapters: 25, vols: 3, read: 12 }), null, null);
  const unit = buildVolumeRows(series({ chapters: 3, vols: 1, volumesEstimated: true, read: 1 }), null, [5, 5, 6]);
  it.each([
    { rows: split, read: 12, chapter: 12, want: "Vol. 02 · Ch. 13" },
    { rows: split, read: 0, chapter: 12, want: "" },
    { rows: unit, read: 1, chapter: 1, want: "Ch. 5" },
    {
      rows: buildVolumeRows(series({ chapters: 2, vols: 2, volumeArchives: true }), null, null),
      read: 1,
      chapter: 1,
      want: "Vol. 02 · Ch. 2",
    },
  ])("resume at chapter $chapter → $want", ({ rows, read, chapter, want }) => {
    expect(resumeLabel(rows, read, chapter)).toBe(want);
  });

  it("groups chapters by row, every index once in order", () => {
    const rows = buildVolumeRows(series({ chapters: 3, vols: 3, volumeArchives: true }), null, null);
    rows[0].chapters = [];
    const groups = chapterGroups([...rows, rows[1]]);
    expect(groups.map((g) => [g.row.n, g.items.map((i) => `${i.index}:${i.num}${i.whole ? "w" : ""}`)])).toEqual([
      ["01", ["0:01w"]],
      ["02", ["1:2"]],
      ["03", ["2:3"]],
    ]);
  });

  it.each([
    { index: 4, read: 5, resume: 4, page: null, pages: null, want: "continue here" },
    { index: 2, read: 5, resume: 4, page: 3, pages: 20, want: "read" },
    { index: 6, read: 5, resume: 4, page: 2, pages: 20, want: "page 3 of 20" },
    { index: 6, read: 5, resume: 4, page: 2, pages: null, want: "started" },
    { index: 0, read: 0, resume: 0, page: null, pages: 20, want: "unread" },
  ])("chapter $index → $want", ({ index, read, resume, page, pages, want }) => {
    expect(chapterState(index, read, resume, page, pages)).toBe(want);
  });

  it.each([
    [0, ""],
    [1, "1 KB"],
    [1536, "2 KB"],
    [5 * 1024 * 1024 + 600 * 1024, "6 MB"],
    [1.25 * 1024 ** 3, "1.3 GB"],
  ])("size %d → %s", (bytes, want) => expect(formatSize(bytes)).toBe(want));
});
