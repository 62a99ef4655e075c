// Drawing on a room's page: which strokes are kept, how points are normalised, the colour each reader gets,
// undo and clear, and shapes from the room that must not be drawn.
import { describe, expect, it } from "vitest";
import {
  clearPage,
  MAX_POINTS,
  normalise,
  readerColor,
  shapeId,
  Stroke,
  undoLast,
  type Point,
  type Shape,
  type ShapeKind,
} from "../src/together/drawing";
import { pingOf, shapeOf } from "../src/together/records";

const box = { left: 100, top: 50, width: 300, height: 400 };
const stroke = (kind: ShapeKind, pts: Point[]) => {
  const s = new Stroke(kind, pts[0]);
  for (const p of pts.slice(1)) s.move(p);
  return s;
};

describe("keeping a stroke", () => {
  it.each<[string, ShapeKind, Point[], boolean]>([
    [
      "a pen line 5 px long",
      "pen",
      [
        [0, 0],
        [5, 0],
      ],
      false,
    ],
    [
      "a pen line 6 px long",
      "pen",
      [
        [0, 0],
        [6, 0],
      ],
      true,
    ],
    ["a click", "pen", [[0, 0]], false],
    [
      "three points whose ends are 5 px apart",
      "marker",
      [
        [0, 0],
        [3, 0],
        [5, 0],
      ],
      false,
    ],
    [
      "four points whose ends meet again",
      "marker",
      [
        [0, 0],
        [3, 0],
        [6, 0],
        [0, 0],
      ],
      true,
    ],
    [
      "an arrow 5 px long",
      "arrow",
      [
        [10, 10],
        [13, 14],
      ],
      false,
    ],
    [
      "an arrow 6 px long",
      "arrow",
      [
        [10, 10],
        [16, 10],
      ],
      true,
    ],
    [
      "a box dragged 5 px diagonally",
      "rect",
      [
        [0, 0],
        [3, 4],
      ],
      false,
    ],
    ["a circle with no drag at all", "ellipse", [[0, 0]], false],
    ["a stamp", "stamp", [[0, 0]], true],
  ])("%s", (_, kind, pts, kept) => {
    expect(stroke(kind, pts).keep()).toBe(kept);
  });

  it("adds a point only once the pointer moved 2.5 px, and stops at 600", () => {
    const s = new Stroke("pen", [0, 0]);
    expect(s.move([2, 0])).toBe(false);
    expect(s.move([2.5, 0])).toBe(true);
    for (let i = 2; i < 2000; i++) s.move([i * 3, 0]);
    expect(s.pts.length).toBe(MAX_POINTS);
  });

  it("moves a two-point shape's end instead of adding points", () => {
    const s = stroke("arrow", [
      [0, 0],
      [10, 0],
      [20, 5],
      [30, 8],
    ]);
    expect(s.pts).toEqual([
      [0, 0],
      [30, 8],
    ]);
  });
});

describe("the finished shape", () => {
  it("normalises points to the page box, inside 0…1 and rounded to 4 decimals", () => {
    expect(normalise([200, 150], box)).toEqual([0.3333, 0.25]);
    expect(normalise([100 + 300 * 0.123456, 50 + 400 * 0.987654], box)).toEqual([0.1235, 0.9877]);
    expect(normalise([50, 900], box)).toEqual([0, 1]);
  });

  it("names its author, the spread and the stamp, under an id of 8 random and 4 time characters", () => {
    const now = 1_766_150_000_000;
    const s = stroke("stamp", [[250, 250]]).shape({ box, color: "#3fa7ff", by: "m1", spread: true, text: "👀", now });
    expect(s).toMatchObject({ kind: "stamp", pts: [[0.5, 0.5]], text: "👀", span: 2, by: "m1", color: "#3fa7ff" });
    expect(s.id).toMatch(/^[0-9a-z]{12}$/);
    expect(s.id.slice(-4)).toBe(now.toString(36).slice(-4));
    expect(shapeId(now)).not.toBe(shapeId(now));
  });
});

// h = h × 31 + code as an unsigned 32-bit number, colour h mod 8: "host-7f3a" wraps past 2^31, where a signed
// hash would give a negative index.
it.each([
  ["", "#ff4d4f"],
  ["a", "#3fa7ff"],
  ["m1", "#b37bff"],
  ["host-7f3a", "#2fd07c"],
  ["member-0042", "#3fa7ff"],
])("gives member %j the colour %s", (id, colour) => {
  expect(readerColor(id)).toBe(colour);
});

describe("undo and clear", () => {
  const mine = (id: string, by: string): Shape => ({
    id,
    kind: "pen",
    color: "#ff4d4f",
    pts: [
      [0, 0],
      [1, 1],
    ],
    text: "",
    span: 1,
    by,
  });
  const page = [mine("a", "me"), mine("b", "other"), mine("c", "me"), mine("d", "other")];

  it("takes back this reader's newest shape on the page, not someone else's", () => {
    const u = undoLast(page, "v1#3", "me");
    expect(u?.frame).toEqual({ t: "unmark", key: "v1#3", id: "c" });
    expect(u?.shapes.map((s) => s.id)).toEqual(["a", "b", "d"]);
    expect(undoLast([mine("b", "other")], "v1#3", "me")).toBeNull();
  });

  it("clears only this reader's shapes, or everyone's for the host's Clear all", () => {
    expect(clearPage(page, "k", "me", false)).toEqual({
      frame: { t: "clear", key: "k", all: false },
      shapes: [page[1], page[3]],
    });
    expect(clearPage(page, "k", "me", true)).toEqual({ frame: { t: "clear", key: "k", all: true }, shapes: [] });
  });
});

describe("shapes from the room", () => {
  const good = {
    id: "abc",
    kind: "pen",
    color: "#2fd07c",
    pts: [
      [0, 0],
      [0.5, 1],
    ],
    by: "m2",
  };
  it.each([
    ["10,000 points", { ...good, pts: Array.from({ length: 10_000 }, () => [0.5, 0.5]) }],
    [
      "a point outside the page",
      {
        ...good,
        pts: [
          [0, 0],
          [1.2, 0.5],
        ],
      },
    ],
    [
      "a NaN coordinate",
      {
        ...good,
        pts: [
          [0, 0],
          [NaN, 0.5],
        ],
      },
    ],
    [
      "a coordinate that is text",
      {
        ...good,
        pts: [
          [0, 0],
          ["0.5", 0.5],
        ],
      },
    ],
    ["an unknown kind", { ...good, kind: "laser" }],
    [
      "an arrow with three points",
      {
        ...good,
        kind: "arrow",
        pts: [
          [0, 0],
          [0.1, 0.1],
          [0.2, 0.2],
        ],
      },
    ],
    ["a colour that is markup", { ...good, color: 'red" onload="x' }],
    ["no id", { ...good, id: undefined }],
    ["not an object", "pen"],
  ])("drops %s", (_, raw) => {
    expect(shapeOf(raw)).toBeNull();
  });

  it("keeps a sound shape and only the fields it draws", () => {
    expect(shapeOf({ ...good, extra: 1, span: 2 })).toEqual({ ...good, text: "", span: 2 });
    expect(
      shapeOf({ id: "s", kind: "stamp", color: "#ff4d4f", pts: [[0.1, 0.2]], by: "m", text: "x".repeat(99) }),
    ).toMatchObject({ text: "x".repeat(16) });
  });

  it("drops a ping off the page", () => {
    expect(pingOf({ key: "k", x: 0.5, y: 0.5, color: "#ffb020" })).toEqual({
      key: "k",
      x: 0.5,
      y: 0.5,
      color: "#ffb020",
    });
    expect(pingOf({ key: "k", x: -0.1, y: 0.5, color: "#ffb020" })).toBeNull();
  });
});
