import { describe, expect, it } from "vitest";
import { autoTurnLabel, bgColours, loadLook, readAutoTurnSecs } from "../src/reader/prefs";
import { scripted } from "./readerScript";

describe("reader settings: read rules", () => {
  it.each([
    ["pagelin.reader.zoom", "4", () => loadLook("").readerZoom, 1],
    ["pagelin.reader.zoom", "abc", () => loadLook("").readerZoom, 1],
    ["pagelin.reader.zoom", "Infinity", () => loadLook("").readerZoom, 1],
    ["pagelin.reader.zoom", "2.5", () => loadLook("").readerZoom, 2.5],
    ["pagelin.reader.autoTurnSecs", "1", readAutoTurnSecs, 10],
    ["pagelin.reader.autoTurnSecs", "301", readAutoTurnSecs, 10],
    ["pagelin.reader.autoTurnSecs", "2.5", readAutoTurnSecs, 10],
    ["pagelin.reader.autoTurnSecs", "300", readAutoTurnSecs, 300],
    ["pagelin.reader.mode", "sideways", () => loadLook("").readerMode, "single"],
    ["pagelin.reader.direction", "rtl", () => loadLook("").readerDirection, "rtl"],
    ["pagelin.reader.fit", "", () => loadLook("").readerFit, "page"],
    ["pagelin.reader.series.t:x", "{broken", () => loadLook("t:x").readerMode, "single"],
    ["pagelin.reader.series.t:x", '{"zoom":9}', () => loadLook("t:x").readerZoom, 1],
  ])("%s = %j reads as expected", (key, stored, read, want) => {
    localStorage.setItem(key, stored);
    expect(read()).toBe(want);
  });

  it("labels auto-turn times in seconds below a minute, then in minutes", () => {
    expect([5, 45, 60, 90, 150].map(autoTurnLabel)).toEqual(["5s", "45s", "1m", "1m30", "2m30"]);
  });

  it.each([
    ["#A1b2C3", { around: "#A1b2C3", page: "#A1b2C3" }],
    ["A1b2C3", { around: null, page: null }],
    ["gray", { around: "#1b1d23", page: "#101116" }],
    ["default", { around: null, page: null }],
  ])("background %s", (bg, want) => {
    expect(bgColours(bg)).toEqual(want);
  });
});

describe("reader settings: per-series records and setters", () => {
  it("a series' record wins over the defaults; another series opens in the defaults", () => {
    localStorage.setItem("pagelin.reader.series.t:series", JSON.stringify({ mode: "webtoon", bubbleOrder: "ltr" }));
    const env = scripted({ pages: [3] });
    env.ctl.sync(env.inputs({ view: "library" }));
    expect(env.ctl.getState().readerMode).toBe("webtoon");
    expect(env.ctl.getState().bubbleOrder).toBe("ltr");
    env.ctl.sync(env.inputs({ view: "library", cur: { ...env.series, id: "s2", title: "Other", path: "/lib/Other" } }));
    expect(env.ctl.getState().readerMode).toBe("single");
    expect(env.ctl.getState().bubbleOrder).toBe("rtl");
  });

  it("setters store the default and the current series' record; bubble order only the record", () => {
    const env = scripted({ pages: [3] });
    env.ctl.sync(env.inputs({ view: "library" }));
    env.ctl.setReadingMode("double");
    env.ctl.setReaderZoom((z) => z + 0.5);
    env.ctl.setBubbleOrder("ltr");
    env.ctl.setReaderBg("#0A0B0C");
    expect(localStorage.getItem("pagelin.reader.mode")).toBe("double");
    expect(localStorage.getItem("pagelin.reader.zoom")).toBe("1.5");
    expect(localStorage.getItem("pagelin.reader.bg")).toBe("#0A0B0C");
    expect(JSON.parse(localStorage.getItem("pagelin.reader.series.t:series")!)).toEqual({
      mode: "double",
      zoom: 1.5,
      bubbleOrder: "ltr",
      bg: "#0A0B0C",
    });
    // Without a current series only the default changes.
    env.ctl.sync(env.inputs({ view: "library", cur: null }));
    env.ctl.setReaderFit("width");
    expect(localStorage.getItem("pagelin.reader.fit")).toBe("width");
    expect(Object.keys(localStorage).filter((k) => k.startsWith("pagelin.reader.series."))).toEqual([
      "pagelin.reader.series.t:series",
    ]);
  });

  it.each([
    [1.6, "2"],
    [500, "300"],
    ["abc", "10"],
    [Infinity, "300"],
    [45, "45"],
  ])("auto-turn set to %s stores %s", (v, stored) => {
    const env = scripted({ pages: [3] });
    env.ctl.setAutoTurnSecs(v);
    expect(localStorage.getItem("pagelin.reader.autoTurnSecs")).toBe(stored);
  });
});
