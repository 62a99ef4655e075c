// What a series lacks against its plan, and the card the series view shows for it.
import { describe, expect, it } from "vitest";
import { missingCard, missingItems } from "../src/library/missingItems";
import { buildVolumeRows, type RowSource } from "../src/library/volumeRows";

const range = (a: number, b: number) => Array.from({ length: b - a + 1 }, (_, i) => a + i);
const plan = [
  { n: 1, chapters: range(1, 4) },
  { n: 2, chapters: range(5, 8) },
  { n: 3, chapters: range(9, 12) },
];
// The back end's volume list of a folder holding the given volumes and chapter numbers.
const list = (vols: [number, number[]][]) => {
  let index = 0;
  return vols.map(([n, nums]) => ({ n, chapters: nums.map((num) => ({ num, index: index++ })) }));
};
const volumesOf = (vols: [number, number[]][]) => ({
  s: { chapters: vols.reduce((k, v) => k + v[1].length, 0), vols: vols.length, read: 0 } as RowSource,
  volumes: list(vols),
});
const looseChapters = (n: number) => ({
  s: { chapters: n, vols: 1, read: 0, volumesEstimated: true } as RowSource,
  volumes: null,
});
const all = { volumes: true, chapters: true };

describe("missing items", () => {
  const cases: {
    name: string;
    folder: { s: RowSource; volumes: unknown };
    plan: unknown;
    completeness?: unknown;
    catalogChapters?: number;
    can?: { volumes: boolean; chapters: boolean };
    want: [string, number, string] | null;
    volumes?: number[];
  }[] = [
    { name: "no plan", folder: volumesOf([[1, range(1, 4)]]), plan: undefined, want: null },
    {
      name: "complete by the folder's completeness",
      folder: volumesOf([
        [1, range(1, 4)],
        [2, range(5, 8)],
        [3, range(9, 12)],
      ]),
      plan,
      completeness: plan.map((p) => ({ n: p.n, expected: 4, present: 4, missing: [] })),
      want: null,
    },
    {
      name: "complete by the rows while the completeness is not known",
      folder: volumesOf([
        [1, range(1, 4)],
        [2, range(5, 8)],
        [3, range(9, 12)],
      ]),
      plan,
      want: null,
    },
    {
      name: "a missing volume, told by the rows",
      folder: volumesOf([
        [1, range(1, 4)],
        [2, range(5, 8)],
      ]),
      plan,
      want: ["volumes", 1, ""],
      volumes: [3],
    },
    {
      name: "missing chapters inside a volume count it as incomplete",
      folder: volumesOf([
        [1, range(1, 4)],
        [2, [5, 6]],
      ]),
      plan,
      completeness: [
        { n: 1, expected: 4, present: 4, missing: [] },
        { n: 2, expected: 4, present: 2, missing: [7, 8] },
        { n: 3, expected: 4, present: 0, missing: range(9, 12) },
      ],
      want: ["volumes", 2, "incl. 1 incomplete · 6 chapters"],
      volumes: [2, 3],
    },
    {
      name: "a completeness without missing lists counts what is short",
      folder: volumesOf([[1, range(1, 3)]]),
      plan: plan.slice(0, 1),
      completeness: [{ n: 1, expected: 4, present: 3 }],
      want: ["volumes", 1, "incl. 1 incomplete · 1 chapter"],
      volumes: [1],
    },
    {
      name: "loose chapters fewer than the plan's",
      folder: looseChapters(10),
      plan,
      want: ["chapters", 2, "per the catalog · kept as chapters"],
    },
    {
      name: "loose chapters fewer than the catalogue's count, beyond the plan",
      folder: looseChapters(12),
      plan,
      catalogChapters: 15,
      want: ["chapters", 3, "per the catalog · kept as chapters"],
    },
    { name: "loose chapters with every planned one present", folder: looseChapters(12), plan, want: null },
    {
      name: "no card without the root's chapter downloads",
      folder: looseChapters(10),
      plan,
      can: { volumes: true, chapters: false },
      want: null,
    },
    {
      name: "no card without the root's volume downloads",
      folder: volumesOf([[1, range(1, 4)]]),
      plan,
      can: { volumes: false, chapters: true },
      want: null,
    },
    {
      name: "a plan whose volumes list no chapters",
      folder: volumesOf([[1, range(1, 4)]]),
      plan: [{ n: 2 }, { n: 3, chapters: [] }],
      want: null,
    },
    ...[
      ["not a list", { n: 1 }],
      ["a volume without a number", [...plan, { chapters: [13] }]],
      ["a chapter that is not a number", [...plan, { n: 4, chapters: [13, "14"] }]],
      ["a volume number met twice", [...plan, { n: 3, chapters: [13] }]],
    ].map(([what, bad]) => ({
      name: `a malformed plan: ${what}`,
      folder: volumesOf([[1, range(1, 4)]]),
      plan: bad,
      want: null,
    })),
    {
      name: "a malformed completeness",
      folder: volumesOf([[1, range(1, 4)]]),
      plan,
      completeness: [{ n: 2, expected: "4", present: 0 }],
      want: null,
    },
  ];

  it.each(cases)("$name", (c) => {
    const rows = buildVolumeRows(c.folder.s, c.folder.volumes, null);
    const items = missingItems(rows, c.plan, c.completeness ?? null, c.catalogChapters ?? 0);
    const card = missingCard(rows, items, c.can ?? all);
    expect(card && [card.kind, card.count, card.note]).toEqual(c.want);
    if (c.volumes) expect(items?.volumes.map((v) => v.n)).toEqual(c.volumes);
  });

  it("gives each missing volume the plan's chapter numbers and the present chapters once", () => {
    const { s, volumes } = volumesOf([
      [1, [1, 2, 3, 4]],
      [2, [5, 5, 6]],
    ]);
    const items = missingItems(buildVolumeRows(s, volumes, null), plan, null, 0);
    expect(items?.volumes).toEqual([{ n: 3, expected: 4, present: 0, chapters: range(9, 12) }]);
    expect(items?.present).toEqual(range(1, 6));
  });
});
