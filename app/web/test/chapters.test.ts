// Chapter lists as typed into the volume-plan editor: reading, showing back, and the empty volumes' guesses.
import { describe, expect, it } from "vitest";
import {
  chapterText,
  completeRow,
  filledChapters,
  nextPrefill,
  parseChapters,
  planGuesses,
} from "../src/contrib/chapters";

describe("a chapter list", () => {
  it.each<[string, (number | string)[] | null]>([
    ["1-3, 5, 8.50", [1, 2, 3, 5, "8.5"]],
    ["1–3;3 4", [1, 2, 3, 4]],
    ["  ", []],
    ["5-3", null],
    ["1-2500", null],
    ["1-2001", [...Array.from({ length: 2001 }, (_, i) => i + 1)]],
    ["123456", null],
    ["1.2345", null],
    ["1, x", null],
    ["-3", null],
  ])("%j reads as %j", (text, chapters) => expect(parseChapters(text)).toEqual(chapters));

  it.each<[string, boolean]>([
    ["12-", false],
    ["12 – ", false],
    ["", false],
    ["1-4", true],
  ])("%j counts as filled: %s", (text, filled) => expect(filledChapters(text) !== null).toBe(filled));

  it("shows back sorted and compressed", () => {
    expect(chapterText([12, 9, 10, 11, "8.5", 1, 2, 3, 4, 5, 6, 7, 8])).toBe("1-8, 8.5, 9-12");
  });
});

describe("the plan editor's guesses", () => {
  it("starts each volume after the last and sizes empty ones by the last three", () => {
    const rows = planGuesses(["1-8", "9-18", "", "19-40", "", "41-", ""]);
    expect(rows.map((r) => [r.start, r.guess])).toEqual([
      [1, null],
      [9, "9-16"],
      // 8 and 10 chapters: 9 each.
      [19, "19-27"],
      // The empty volume 3 moved the start on by its guess.
      [28, "28-36"],
      [41, "41-53"],
      [54, "54-66"],
      [67, "67-79"],
    ]);
  });

  it("completes a row on Enter and pre-fills the next", () => {
    const [, second] = planGuesses(["1-8", ""]);
    expect(completeRow("12", { start: 9, guess: null })).toBe("9-12");
    expect(nextPrefill("9-12")).toBe("13-");
    expect(completeRow("", second)).toBe("9-16");
    expect(completeRow("9-", second)).toBe("9-16");
    expect(completeRow("5", { start: 9, guess: null })).toBe("5");
    expect(nextPrefill("")).toBeNull();
  });
});
