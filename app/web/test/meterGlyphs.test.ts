import { describe, expect, it } from "vitest";
import { glyphPieces, stripLayout, type GlyphStrip } from "../src/meter/glyphStrip";
import { formatMemory, formatPercent } from "../src/meter/meterText";

describe("the meter's figures spelt from one picture", () => {
  it("lays each character out apart, as wide as its advance in device pixels", () => {
    const cases: [number, Record<string, number>, Record<string, { x: number; w: number }>][] = [
      [1, { "0": 6.6, ".": 3.4, "%": 9.5 }, { "0": { x: 0, w: 7 }, ".": { x: 9, w: 3 }, "%": { x: 14, w: 10 } }],
      [2, { "0": 6.6, ".": 3.4 }, { "0": { x: 0, w: 13 }, ".": { x: 15, w: 7 } }],
    ];
    for (const [dpr, advances, cells] of cases) expect(stripLayout(advances, dpr).cells).toEqual(cells);
  });

  it("spells every figure the meter formats, and gives up on a character it lacks", () => {
    const cells: GlyphStrip["cells"] = {};
    [..."0123456789.% MGB"].forEach((ch, i) => (cells[ch] = { x: i * 10, w: 7 }));
    const strip: GlyphStrip = { url: "", width: 160, height: 13, cells };
    for (const text of [
      formatPercent(0.04),
      formatPercent(42.4),
      formatMemory(417 * 1048576),
      formatMemory(12.5 * 1073741824),
    ])
      expect(glyphPieces(text, strip)).toEqual([...text].map((ch) => cells[ch]));
    expect(glyphPieces("4,2 GB", strip)).toBeNull();
  });
});
