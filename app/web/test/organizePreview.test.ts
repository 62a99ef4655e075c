// What the Organize page previews: volumes from the plan's completeness, the plan, or eight chapters a
// volume; the chapter chips marked missing; one card per ticked series.
import { describe, expect, it } from "vitest";
import type { VolumeCompleteness } from "../src/api/organize";
import type { LibrarySeries } from "../src/library/types";
import { chapterChips, organizedFormats, previewVolumes, seriesCard } from "../src/organize/preview";

const plan = [
  { n: 1, chapters: [1, 2, 3] },
  { n: 2, chapters: [4, 5, 6] },
  { n: 3, chapters: [7, 8] },
];
const completeness: VolumeCompleteness[] = [
  { n: 1, expected: 3, present: 3, missing: [] },
  { n: 2, expected: 3, present: 2, missing: [5] },
  { n: 3, expected: 2, present: 0, missing: [7, 8] },
];

describe("the Organize preview", () => {
  it.each<[string, VolumeCompleteness[] | null, typeof plan | undefined, number, object[]]>([
    [
      "completeness: volumes with a chapter present, the incomplete one counted against its plan",
      completeness,
      plan,
      0,
      [
        { n: 1, range: "Ch. 1-3", count: 3, expected: undefined, incomplete: false, missing: [] },
        { n: 2, range: "Ch. 4-6", count: 2, expected: 3, incomplete: true, missing: [5] },
      ],
    ],
    [
      "a plan alone: its volumes that have chapters",
      null,
      [...plan, { n: 4, chapters: [] }],
      0,
      plan.map((p) => ({
        n: p.n,
        range: `Ch. ${p.chapters[0]}-${p.chapters.at(-1)}`,
        count: p.chapters.length,
        incomplete: false,
        missing: [],
      })),
    ],
    [
      "neither: eight chapters a volume, a lone last chapter named alone",
      null,
      undefined,
      17,
      [
        { n: 1, range: "Ch. 1-8", count: 8, incomplete: false, missing: [] },
        { n: 2, range: "Ch. 9-16", count: 8, incomplete: false, missing: [] },
        { n: 3, range: "Ch. 17", count: 1, incomplete: false, missing: [] },
      ],
    ],
    ["nothing found: no volume", null, undefined, 0, []],
  ])("%s", (_, c, p, chapters, want) => {
    expect(previewVolumes(c, p, chapters)).toEqual(want);
  });

  it("marks the chips a planned volume misses, and numbers them 1…n without a plan", () => {
    expect(chapterChips(completeness, plan, 0).filter((c) => c.missing)).toEqual([{ x: 5, vol: 2, missing: true }]);
    expect(chapterChips(completeness, plan, 0).map((c) => c.x)).toEqual([1, 2, 3, 4, 5, 6]);
    expect(chapterChips(null, plan, 3)).toEqual([1, 2, 3].map((x) => ({ x, vol: 0, missing: false })));
  });

  it("counts a ticked series' volumes by its completeness once known, else eight chapters a volume", () => {
    const s = { path: "/l/S", title: "S", chapters: 17 } as LibrarySeries & { path: string };
    expect(seriesCard(s, undefined)).toEqual({ s, vols: 3, incomplete: 0, missing: 0 });
    expect(seriesCard(s, completeness)).toEqual({ s, vols: 2, incomplete: 1, missing: 3 });
  });

  it("names the formats a series is organised as, from the library and its recorded runs, once each", () => {
    const s = { path: "/l/S", title: "S", chapters: 1, organizedFormats: ["EPUB"] } as LibrarySeries;
    const runs = [
      { path: "/l/S", format: "cbz" },
      { path: "/l/S", format: "" },
      { path: "/l/T", format: "pdf" },
    ] as never[];
    expect(organizedFormats(s, runs)).toEqual(["CBZ", "EPUB"]);
  });
});
