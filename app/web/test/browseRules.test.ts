// The browse components' rules on plain numbers and texts: recent searches, spotlight picks, the grid's
// rows, the toolbar's hysteresis and the carousel's wheel.
import { beforeEach, describe, expect, it } from "vitest";
import { columnCount, columnWidth, visibleRows } from "../src/browse/gridMath";
import { nextCompact, nextStuck, WHEEL_IDLE, wheelStep, type WheelState } from "../src/browse/hysteresis";
import { pickSpotlight, seededHash } from "../src/browse/pickSpotlight";
import { addRecent, clearRecent, readRecent, removeRecent } from "../src/browse/recentSearches";

beforeEach(() => localStorage.clear());

describe("recent searches", () => {
  const KEY = "pagelin.recent.library";
  it.each([
    ["a one-letter search changes nothing", ["blue"], " x ", ["blue"]],
    [
      "the same text in another case moves to the top once",
      ["one", "blue harbor"],
      "Blue Harbor",
      ["Blue Harbor", "one"],
    ],
    ["text is trimmed", [], "  tide  ", ["tide"]],
    [
      "a ninth entry drops the oldest",
      ["h", "g", "f", "e", "d", "c", "b", "a"].map((x) => x + x),
      "ii",
      ["ii", "hh", "gg", "ff", "ee", "dd", "cc", "bb"],
    ],
  ])("add: %s", (_, stored, text, expected) => {
    localStorage.setItem(KEY, JSON.stringify(stored));
    expect(addRecent("library", text)).toEqual(expected);
    expect(readRecent("library")).toEqual(expected);
  });

  it.each([
    ["missing", null, []],
    ["not JSON", "{oops", []],
    ["not a list", '{"a":1}', []],
    ["foreign entries dropped", '["ok", 3, "", null, "fine"]', ["ok", "fine"]],
  ])("read: %s", (_, stored, expected) => {
    if (stored !== null) localStorage.setItem(KEY, stored);
    expect(readRecent("library")).toEqual(expected);
  });

  it("removes without regard to case, clears the key, and keeps scopes apart", () => {
    localStorage.setItem(KEY, JSON.stringify(["Tide", "moon"]));
    addRecent("discover", "tide");
    expect(removeRecent("library", " TIDE ")).toEqual(["moon"]);
    expect(clearRecent("library")).toEqual([]);
    expect(localStorage.getItem(KEY)).toBeNull();
    expect(readRecent("discover")).toEqual(["tide"]);
  });
});

describe("pickSpotlight", () => {
  const c = (id: string, score?: number) => ({ id, ...(score === undefined ? {} : { score }) });
  it("returns every candidate when fewer than asked, none for t ≤ 0, and the same order on every call", () => {
    const five = [c("a", 1), c("b", 5), c("c"), c("d", 9), c("e", 3)];
    const first = pickSpotlight(five, 10, "score", 42);
    expect(first.map((x) => x.id).sort()).toEqual(["a", "b", "c", "d", "e"]);
    expect(pickSpotlight([...five].reverse(), 10, "score", 42)).toEqual(first);
    expect(pickSpotlight(five, 0)).toEqual([]);
    expect(pickSpotlight(five, -1)).toEqual([]);
  });

  it("draws only from the best max(3t, 12) by the field, in hash order", () => {
    const many = Array.from({ length: 40 }, (_, i) => ({ id: `s${i}`, popularity: i }));
    const picked = pickSpotlight(many, 5, "popularity", 7);
    expect(picked).toHaveLength(5);
    for (const p of picked) expect(p.popularity).toBeGreaterThanOrEqual(40 - 15);
    const hashes = picked.map((p) => seededHash(p.id, 7));
    expect(hashes).toEqual([...hashes].sort((a, b) => a - b));
  });

  it("hashes with 32-bit wrap-around", () => {
    // ((0 ^ 65) * 2654435761) mod 2^32
    expect(seededHash("A", 0)).toBe(Number((65n * 2654435761n) % 2n ** 32n));
  });
});

describe("virtual grid rows", () => {
  it.each([
    // width, min, gap, columns, expected
    [1000, 178, 24, 0, 5],
    [783, 178, 24, 0, 3],
    [784, 178, 24, 0, 4],
    [178, 178, 24, 0, 1],
    [100, 178, 24, 0, 1],
    [500, 178, 24, 3, 3],
  ])("width %d, minimum %d, gap %d, fixed %d: %d columns", (w, min, gap, cols, expected) => {
    expect(columnCount(w, min, gap, cols)).toBe(expected);
  });

  it("uses the minimum width before the first measurement", () => {
    expect(columnWidth(0, 4, 24, 178)).toBe(178);
    expect(columnWidth(1000, 4, 24, 178)).toBe(232);
  });

  it("draws 35 of 1000 items in 5 columns at the top of a 3-row container and at most 55 in the middle", () => {
    const stride = 300;
    const rows = 200;
    const top = visibleRows(0, 3 * stride, stride, rows);
    expect(top).toEqual({ first: 0, last: 6 });
    expect((top.last - top.first + 1) * 5).toBe(35);
    for (const scrolled of [30_000, 30_150, 30_299]) {
      const mid = visibleRows(-scrolled, 3 * stride, stride, rows);
      expect((mid.last - mid.first + 1) * 5).toBeLessThanOrEqual(55);
    }
    expect(visibleRows(-59_700, 900, stride, rows).last).toBe(199);
    expect(visibleRows(0, 900, stride, 0)).toEqual({ first: 0, last: -1 });
  });
});

describe("toolbar hysteresis", () => {
  it("stays stuck 5 px back from the line and lets go 8 px below it", () => {
    const line = 100;
    let stuck = false;
    const trace = [120, 95, 100, 105, 107, 108, 99].map((top) => (stuck = nextStuck(stuck, top, line)));
    expect(trace).toEqual([false, true, true, true, true, false, true]);
  });

  it("compacts when children wrap and stays compact until wider than where it wrapped", () => {
    let s = { compact: false, wrapWidth: 0 };
    s = nextCompact(s, 900, [0, 0, 6]);
    expect(s.compact).toBe(false);
    s = nextCompact(s, 800, [0, 0, 40]);
    expect(s).toEqual({ compact: true, wrapWidth: 800 });
    s = nextCompact(s, 800, [0, 0, 0]);
    expect(s.compact).toBe(true);
    s = nextCompact(s, 801, [0, 0, 0]);
    expect(s.compact).toBe(false);
  });
});

describe("carousel wheel", () => {
  const run = (events: [dx: number, at: number][]) => {
    let st: WheelState = WHEEL_IDLE;
    const steps: number[] = [];
    for (const [dx, at] of events) {
      const r = wheelStep(st, dx, at);
      st = r.state;
      if (r.step) steps.push(r.step);
    }
    return steps;
  };
  it.each([
    [
      "a 200 px swipe in one gesture steps once",
      Array.from({ length: 20 }, (_, i) => [10, i * 16] as [number, number]),
      [1],
    ],
    [
      "a swipe back steps back",
      [
        [-30, 0],
        [-30, 10],
      ] as [number, number][],
      [-1],
    ],
    [
      "two gestures step twice",
      [
        [60, 0],
        [60, 100],
        [60, 400],
      ] as [number, number][],
      [1, 1],
    ],
    [
      "small deltas apart in time never add up",
      [
        [30, 0],
        [30, 300],
      ] as [number, number][],
      [],
    ],
  ])("%s", (_, events, expected) => {
    expect(run(events)).toEqual(expected);
  });
});
