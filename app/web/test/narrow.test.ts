// The narrowers stored and received records are read with: a value of the kind kept, anything else the default.
import { describe, expect, it } from "vitest";
import {
  asText,
  bool,
  list,
  nonEmpty,
  nonNegative,
  num,
  numeric,
  numOrNull,
  obj,
  str,
  strings,
  strOr,
} from "../src/store/narrow";

const cases: [string, (v: unknown) => unknown, unknown, unknown][] = [
  ["str keeps text", str, "a", "a"],
  ["str drops a number", str, 5, ""],
  ["strOr falls back", (v) => strOr(v, "Series"), null, "Series"],
  ["strOr keeps empty text", (v) => strOr(v, "Series"), "", ""],
  ["num keeps a number", num, 2.5, 2.5],
  ["num drops NaN", num, NaN, 0],
  ["num drops Infinity", num, Infinity, 0],
  ["num drops numeric text", num, "3", 0],
  ["num falls back", (v) => num(v, 30), undefined, 30],
  ["numOrNull drops text", numOrNull, "3", null],
  ["numOrNull keeps 0", numOrNull, 0, 0],
  ["nonNegative drops a negative", nonNegative, -1, 0],
  ["nonNegative keeps 0", nonNegative, 0, 0],
  ["numeric reads numeric text", numeric, " 80 ", 80],
  ["numeric drops blank text", (v) => numeric(v, 7), "  ", 7],
  ["numeric drops other text", (v) => numeric(v, 7), "80%", 7],
  ["bool only true", bool, "true", false],
  ["bool true", bool, true, true],
  ["obj drops a list", obj, [1], {}],
  ["obj drops null", obj, null, {}],
  ["obj keeps an object", obj, { a: 1 }, { a: 1 }],
  ["list drops an object", list, { length: 1 }, []],
  ["strings leaves out other items", strings, ["a", 1, null, "b"], ["a", "b"]],
  ["nonEmpty drops an empty list", nonEmpty, [], null],
  ["nonEmpty keeps a list", nonEmpty, [1], [1]],
  ["asText writes a number", asText, 3, "3"],
  ["asText reads null as empty", asText, null, ""],
  ["asText reads undefined as empty", asText, undefined, ""],
];

describe("the narrowers", () => {
  it.each(cases)("%s", (_name, narrow, input, expected) => {
    expect(narrow(input)).toEqual(expected);
  });

  it("str serves as a map callback (the index is not a fallback)", () => {
    expect(["a", 1, "b"].map(str)).toEqual(["a", "", "b"]);
  });
});
