// The page editor's working copy: what Save sends, when it is dirty, and every change made to the tiles.
import { beforeEach, describe, expect, it } from "vitest";
import type { EditorPage, PageEditInfo } from "../src/api/pageEdit";
import {
  buildWorking,
  cropFromPoints,
  dropGap,
  dropTarget,
  emptiedChapters,
  isDirty,
  joinHalves,
  keepList,
  makeCover,
  moveTiles,
  moveToChapter,
  newVolumeFrom,
  pagePoint,
  proposeVolumeName,
  readSplitRtl,
  reverseSelected,
  rotateSelected,
  splitTiles,
  splittable,
  toggleDeleted,
  trimCrop,
  writeSplitRtl,
  SPLIT_RTL_KEY,
  type EditorTile,
  type WorkingCopy,
} from "../src/pageEdit/editorModel";

const page = (id: number, chapter: number, chapterIndex: number, pageIndex: number, width = 800, height = 1200) =>
  ({ id, chapter, chapterIndex, pageIndex, width, height, name: `${id}.png`, thumb: "", src: "" }) as EditorPage;

/** Two chapters (series chapters 4 and 5) of three pages each. */
const INFO: PageEditInfo = {
  sig: "s",
  pages: [page(0, 0, 4, 0), page(1, 0, 4, 1), page(2, 0, 4, 2), page(3, 1, 5, 0), page(4, 1, 5, 1), page(5, 1, 5, 2)],
  chapters: ["Vol. 1 · Vol 01", "Vol. 2 · Vol 02"],
  chapterFiles: ["Vol 01", ""],
  editable: true,
  reason: "",
  note: "",
};

const ids = (tiles: EditorTile[]) => tiles.map((t) => t.id);
const chs = (tiles: EditorTile[]) => tiles.map((t) => t.ch);
const sel = (...n: number[]) => new Set(n);
const fresh = () => buildWorking(INFO);

describe("the working copy", () => {
  it("starts as one tile per page in id order with the chapters' reader indices and files", () => {
    const w = fresh();
    expect(ids(w.tiles)).toEqual([0, 1, 2, 3, 4, 5]);
    expect(chs(w.tiles)).toEqual([0, 0, 0, 1, 1, 1]);
    expect(w.chapters.map((c) => [c.readerIndex, c.file])).toEqual([
      [4, "Vol 01"],
      [5, "Vol. 2 · Vol 02"],
    ]);
  });

  it.each<[string, (w: WorkingCopy) => WorkingCopy, boolean]>([
    ["untouched", (w) => w, false],
    ["a tile moved", (w) => ({ ...w, tiles: moveTiles(w.tiles, sel(0), 2) }), true],
    ["moved and moved back", (w) => ({ ...w, tiles: moveTiles(moveTiles(w.tiles, sel(0), 2), sel(0), 0) }), false],
    ["rotated", (w) => ({ ...w, tiles: rotateSelected(w.tiles, sel(3), 90) }), true],
    ["rotated a full turn", (w) => ({ ...w, tiles: rotateSelected(w.tiles, sel(3), 360) }), false],
    ["deleted", (w) => ({ ...w, tiles: toggleDeleted(w.tiles, sel(5)) }), true],
    ["cropped", (w) => ({ ...w, tiles: w.tiles.map((t) => (t.id === 1 ? { ...t, crop: [0.1, 0, 0, 0] } : t)) }), true],
    // The last page of chapter 0 goes to chapter 1 while staying at its place in the list.
    ["a page given to the next chapter in place", (w) => ({ ...w, tiles: moveTiles(w.tiles, sel(2), 2, 1) }), true],
    ["an empty new volume", (w) => ({ ...newVolumeFrom(w, 2, "x"), tiles: w.tiles }), true],
  ])("is dirty when %s: %s", (_, change, dirty) => {
    expect(isDirty(change(fresh()), INFO.pages)).toBe(dirty);
  });
});

describe("the keep list", () => {
  it("groups by chapter, then list order, and names chapters by reader index or new-volume name", () => {
    let w = fresh();
    // Page 4 moves to the front of the list, still in chapter 1; page 1 is deleted; page 0 is a right half.
    w = { ...w, tiles: moveTiles(w.tiles, sel(4), 0) };
    w = { ...w, tiles: toggleDeleted(w.tiles, sel(1)) };
    w = { ...w, tiles: rotateSelected(w.tiles, sel(3), 270) };
    w = { ...w, tiles: w.tiles.map((t) => (t.id === 2 ? { ...t, crop: [0.1, 0.2, 0, 0] } : t)) };
    w = newVolumeFrom(
      w,
      w.tiles.findIndex((t) => t.id === 5),
      "Vol 02a",
    );
    expect(keepList(w)).toEqual([
      { id: 0, rotate: 0, chapter: 4 },
      { id: 2, rotate: 0, chapter: 4, crop: [0.1, 0.2, 0, 0] },
      { id: 4, rotate: 0, chapter: 5 },
      { id: 3, rotate: 270, chapter: 5 },
      { id: 5, rotate: 0, newVolume: "Vol 02a" },
    ]);
  });

  it("sends a half with its side and both halves of a split page", () => {
    const w = fresh();
    const s = splitTiles(w.tiles, (t) => t.id === 3, 6, true);
    const keep = keepList({ ...w, tiles: s.tiles });
    expect(keep.filter((k) => k.id === 3)).toEqual([
      { id: 3, rotate: 0, chapter: 5, half: "right" },
      { id: 3, rotate: 0, chapter: 5, half: "left" },
    ]);
  });

  it("lists a page dragged into the other chapter among that chapter's pages", () => {
    const w = fresh();
    // Page 4 dropped after page 1 (the drop target's chapter is 0).
    const g = dropGap(w.tiles, sel(4), { id: 1, after: true })!;
    expect(g).toEqual({ gap: 2, ch: 0 });
    const keep = keepList({ ...w, tiles: moveTiles(w.tiles, sel(4), g.gap, g.ch) });
    expect(keep.map((k) => [k.id, k.chapter])).toEqual([
      [0, 4],
      [1, 4],
      [4, 4],
      [2, 4],
      [3, 5],
      [5, 5],
    ]);
  });
});

describe("moving tiles", () => {
  const tiles = fresh().tiles;
  it.each<[string, EditorTile[], number[], number[]]>([
    ["make cover: to the front, into chapter 0", makeCover(tiles, sel(4, 2)), [2, 4, 0, 1, 3, 5], [0, 0, 0, 0, 1, 1]],
    ["gap counted in unmoved tiles", moveTiles(tiles, sel(0, 1), 2), [2, 3, 0, 1, 4, 5], [0, 1, 0, 0, 1, 1]],
    [
      "move to chapter 0: after its last unselected tile",
      moveToChapter(tiles, sel(5), 0),
      [0, 1, 2, 5, 3, 4],
      [0, 0, 0, 0, 1, 1],
    ],
    ["move to chapter 1 from the front", moveToChapter(tiles, sel(0), 1), [1, 2, 3, 4, 5, 0], [0, 0, 1, 1, 1, 1]],
    [
      "reverse keeps each position's chapter",
      reverseSelected(tiles, sel(1, 3, 5)),
      [0, 5, 2, 3, 4, 1],
      [0, 0, 0, 1, 1, 1],
    ],
  ])("%s", (_, out, wantIds, wantChs) => {
    expect(ids(out)).toEqual(wantIds);
    expect(chs(out)).toEqual(wantChs);
  });

  it("moves to the front when no unselected tile is in or before the chapter", () => {
    const w = fresh();
    const out = moveToChapter(w.tiles, sel(0, 1, 2), 0);
    expect(ids(out)).toEqual([0, 1, 2, 3, 4, 5]);
  });
});

describe("the drop gap of a drag", () => {
  // Two rows of three 100×150 tiles, 14 apart.
  const boxes = [0, 1, 2, 3, 4, 5].map((id) => {
    const col = id % 3;
    const row = Math.floor(id / 3);
    return { id, left: col * 114, right: col * 114 + 100, top: row * 164, bottom: row * 164 + 150 };
  });
  it.each<[string, number, number, { id: number; after: boolean } | null]>([
    ["left of a centre: before that tile", 120, 70, { id: 1, after: false }],
    ["right of a centre: after it", 170, 70, { id: 1, after: true }],
    ["in the gap between tiles: the nearer centre", 108, 70, { id: 1, after: false }],
    ["past the row's end: after the last tile", 400, 200, { id: 5, after: true }],
    ["6 pixels above a row still counts as in it", 10, 158, { id: 3, after: false }],
    ["7 pixels below the last row is nowhere", 10, 164 + 157, null],
  ])("%s", (_, x, y, want) => {
    expect(dropTarget(boxes, x, y)).toEqual(want);
  });

  it("counts only unmoved tiles before the gap", () => {
    const t = fresh().tiles;
    // Tiles 0 and 1 dragged to just after tile 3: two unmoved tiles (2, 3) stand before.
    expect(dropGap(t, sel(0, 1), { id: 3, after: true })).toEqual({ gap: 2, ch: 1 });
    expect(dropGap(t, sel(0, 1), { id: 0, after: false })).toEqual({ gap: 0, ch: 0 });
  });
});

describe("rotate and delete", () => {
  it.each([
    [0, -90, 270],
    [270, 90, 0],
    [90, 90, 180],
    [180, -90, 90],
  ])("%i° turned by %i° is %i°", (from, delta, want) => {
    const t = [{ ...fresh().tiles[0], rotate: from }];
    expect(rotateSelected(t, sel(0), delta)[0].rotate).toBe(want);
  });

  it("restores only when every selected tile is deleted", () => {
    const t = toggleDeleted(fresh().tiles, sel(0));
    expect(
      toggleDeleted(t, sel(0, 1))
        .filter((x) => x.deleted)
        .map((x) => x.id),
    ).toEqual([0, 1]);
    expect(toggleDeleted(t, sel(0)).some((x) => x.deleted)).toBe(false);
  });
});

describe("splitting and joining spreads", () => {
  beforeEach(() => localStorage.removeItem(SPLIT_RTL_KEY));

  it.each<[string | null, boolean]>([
    [null, true],
    ["1", true],
    ["0", false],
    ["yes", true],
  ])("stored half order %s means right first: %s", (stored, rtl) => {
    if (stored !== null) localStorage.setItem(SPLIT_RTL_KEY, stored);
    expect(readSplitRtl()).toBe(rtl);
  });

  it("writes the order as 1 or 0", () => {
    writeSplitRtl(false);
    expect(localStorage.getItem(SPLIT_RTL_KEY)).toBe("0");
  });

  it.each<[boolean, string[]]>([
    [true, ["right", "left"]],
    [false, ["left", "right"]],
  ])("right first %s puts the halves in the order %j with their ids", (rtl, order) => {
    const t = rotateSelected(fresh().tiles, sel(1), 90);
    const s = splitTiles(t, (x) => x.id === 1, 6, rtl);
    const halves = s.tiles.slice(1, 3);
    expect(halves.map((h) => h.half)).toEqual(order);
    expect(halves.map((h) => h.id)).toEqual(order.map((side) => 6 + 2 + (side === "left" ? 0 : 1)));
    expect(halves.every((h) => h.rotate === 90 && h.ch === 0 && !h.crop)).toBe(true);
    expect(s.halves).toEqual(halves.map((h) => h.id));
  });

  it("leaves deleted tiles and halves unsplit", () => {
    const t = toggleDeleted(fresh().tiles, sel(0));
    const once = splitTiles(t, (x) => x.id === 1, 6, true).tiles;
    expect(once.filter(splittable).map((x) => x.id)).toEqual([2, 3, 4, 5]);
  });

  it("joins two selected halves back into one plain page at the first half's place", () => {
    let t = splitTiles(fresh().tiles, (x) => x.id === 1, 6, true).tiles;
    t = rotateSelected(t, sel(9), 90);
    t = t.map((x) => (x.id === 8 ? { ...x, crop: [0.1, 0.1, 0.1, 0.1] } : x));
    t = moveTiles(t, sel(8), 5); // the left half goes to the end of the list
    const j = joinHalves(t, sel(9, 8));
    expect(ids(j.tiles)).toEqual([0, 1, 2, 3, 4, 5]);
    expect(j.tiles[1]).toEqual({ id: 1, src: 1, rotate: 0, deleted: false, ch: 0 });
    expect(j.joined).toEqual([1]);
  });

  it("joins when only one half is selected", () => {
    const t = splitTiles(fresh().tiles, (x) => x.id === 3, 6, false).tiles;
    expect(ids(joinHalves(t, sel(13)).tiles)).toEqual([0, 1, 2, 3, 4, 5]);
  });
});

describe("a new volume", () => {
  it.each<[string, string[], string]>([
    ["Vol 01", ["Vol 01"], "Vol 01a"],
    ["Vol 01", ["Vol 01", "Vol 01a"], "Vol 01aa"],
    ["Extras", ["Extras"], "Extras - part 2"],
    ["Vol 1 (2020) scan", [], "Vol 1 (2020a) scan"],
  ])("from %s with chapters %j is proposed as %s", (file, labels, want) => {
    expect(proposeVolumeName(file, labels)).toBe(want);
  });

  it("goes right after the source chapter, taking its tiles from the split point and shifting later ones", () => {
    const w = fresh();
    const out = newVolumeFrom(w, 1, "Vol 01a");
    expect(out.chapters.map((c) => c.label)).toEqual(["Vol. 1 · Vol 01", "Vol 01a", "Vol. 2 · Vol 02"]);
    expect(chs(out.tiles)).toEqual([0, 1, 1, 2, 2, 2]);
    expect(emptiedChapters(out)).toEqual([]);
  });

  it("names the chapters a move left without pages", () => {
    const w = fresh();
    const tiles = toggleDeleted(moveToChapter(w.tiles, sel(0, 1), 1), sel(2));
    expect(emptiedChapters({ ...w, tiles })).toEqual(["Vol. 1 · Vol 01"]);
  });
});

describe("cropping by dragging over the preview", () => {
  // A 200×300 page (unrotated size as drawn); offsets are from its centre on screen.
  it.each<[number, [number, number], [number, number]]>([
    [0, [-100, -150], [0, 0]],
    [0, [50, 75], [0.75, 0.75]],
    // Turned right: the screen's top-right corner of the turned page is the page's top-left.
    [90, [150, -100], [0, 0]],
    [90, [-150, 100], [1, 1]],
    [180, [100, 150], [0, 0]],
    [270, [-150, 100], [0, 0]],
    [270, [0, -50], [0.75, 0.5]],
    // Outside the page: clamped.
    [0, [-500, 900], [0, 1]],
  ])("at %i° the screen offset %j is the page point %j", (rotate, [dx, dy], want) => {
    const [x, y] = pagePoint(dx, dy, rotate, 200, 300);
    expect(x).toBeCloseTo(want[0], 9);
    expect(y).toBeCloseTo(want[1], 9);
  });

  it.each<[string, [number, number], [number, number], number[] | undefined]>([
    ["a drag keeps the rectangle", [0.8, 0.9], [0.1, 0.2], [0.1, 0.2, 0.19999999999999996, 0.09999999999999998]],
    ["a click keeps nothing", [0.4, 0.4], [0.4, 0.4], undefined],
    ["a sliver under 0.03 wide", [0.4, 0.1], [0.429, 0.9], undefined],
    ["exactly 0.03 is kept", [0.25, 0.1], [0.28, 0.9], [0.25, 0.1, 0.72, 0.09999999999999998]],
  ])("%s", (_, a, b, want) => {
    const c = cropFromPoints(a, b);
    if (want === undefined) expect(c).toBeUndefined();
    else c!.forEach((v, i) => expect(v).toBeCloseTo(want[i], 9));
  });

  it.each<[string, (number | null)[] | undefined, boolean]>([
    ["four zeros", [0, 0, 0, 0], false],
    ["all at 0.001", [0.001, 0.001, 0.001, 0.001], false],
    ["one side above", [0, 0.0011, 0, 0], true],
    ["a null from a non-finite value", [null, 0.2, 0, 0], true],
    ["no answer", undefined, false],
  ])("a trim answer of %s crops: %s", (_, q, crops) => {
    expect(trimCrop(q) !== undefined).toBe(crops);
  });
});
