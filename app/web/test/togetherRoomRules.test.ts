import { describe, expect, it } from "vitest";
import { copyTarget, HaveReporter, ownHave } from "../src/together/copyState";
import type { Have, Suggestion } from "../src/together/records";
import { countdownText, periodText, readyText, timedPeriods } from "../src/together/modes";
import { byVotes, nextInSeries, otherSeries, startItem, suggestRefusal } from "../src/together/upNext";

describe("copy state", () => {
  it.each([
    {
      name: "the host always has it",
      root: { state: "missing" },
      o: { isHost: true, lobby: false, missing: "x", found: false },
      want: "ready",
    },
    {
      name: "following found the chapter",
      root: { state: "missing" },
      o: { isHost: false, lobby: false, missing: "", found: true },
      want: "ready",
    },
    {
      name: "following has not looked yet (the host's position unknown, or not following): a reader without the series",
      root: { state: "missing" },
      o: { isHost: false, lobby: false, missing: "", found: false },
      want: "missing",
    },
    {
      name: "following has not looked yet: a reader with the series",
      root: { state: "ready" },
      o: { isHost: false, lobby: false, missing: "", found: false },
      want: "ready",
    },
    {
      name: "the series is here but the chapter is not",
      root: { state: "ready" },
      o: { isHost: false, lobby: false, missing: "Ch. 9", found: false },
      want: "missing",
    },
    {
      name: "in the lobby the root's answer stands",
      root: { state: "ready" },
      o: { isHost: false, lobby: true, missing: "Ch. 9", found: false },
      want: "ready",
    },
    {
      name: "a download under way",
      root: { state: "downloading", progress: 0.437 },
      o: { isHost: false, lobby: false, missing: "Vol. 2", found: false },
      want: "downloading:0.45",
    },
  ] as const)("$name", ({ root, o, want }) => {
    const h = ownHave(root, o);
    expect(h.progress === null ? h.state : `${h.state}:${h.progress}`).toBe(want);
  });

  it("is sent only when the state or the rounded progress changes", () => {
    const sent: Have[] = [];
    const rep = new HaveReporter((h) => sent.push(h));
    for (const p of [0.1, 0.11, 0.12, 0.14, 0.5])
      rep.report(
        ownHave({ state: "downloading", progress: p }, { isHost: false, lobby: true, missing: "", found: false }),
      );
    rep.report({ state: "ready", progress: null });
    rep.report({ state: "ready", progress: null });
    expect(sent).toEqual([
      { state: "downloading", progress: 0.1 },
      { state: "downloading", progress: 0.15 },
      { state: "downloading", progress: 0.5 },
      { state: "ready", progress: null },
    ]);
    rep.reset();
    rep.report({ state: "ready", progress: null });
    expect(sent).toHaveLength(5);
  });

  it("asks about the lobby's next item there, else the host's position", () => {
    const hostPos = { series: "A", chapter: 0, label: "Vol. 1", page: 0 };
    expect(copyTarget({ lobby: true, next: { series: "B", label: "Vol. 4" }, hostPos })).toEqual({
      series: "B",
      label: "Vol. 4",
    });
    expect(copyTarget({ lobby: false, next: { series: "B", label: "Vol. 4" }, hostPos })).toEqual({
      series: "A",
      label: "Vol. 1",
    });
    expect(copyTarget({ lobby: true, next: null, hostPos: null })).toBeNull();
  });
});

describe("turning modes", () => {
  it("offers the nine periods plus the current one, worded in seconds or minutes", () => {
    expect(timedPeriods(30).map(periodText)).toEqual([
      "10 s",
      "15 s",
      "20 s",
      "30 s",
      "45 s",
      "1 min",
      "1.5 min",
      "2 min",
      "3 min",
    ]);
    expect(timedPeriods(25)).toContain(25);
    expect(timedPeriods(25)).toHaveLength(10);
  });

  it("counts down to the deadline", () => {
    expect(countdownText(10_000 + 8_200, 10_000)).toBe("Next in 9s");
    expect(countdownText(10_000, 12_000)).toBe("Next in 0s");
    expect(countdownText(null, 0)).toBe("");
  });

  it("counts the ready among the readers not away", () => {
    expect(readyText(["a", "b", "c", "d"], ["a", "c"], ["c"])).toBe("1 of 3 ready · 1 away");
    expect(readyText(["a", "b"], ["a", "b"], ["gone"])).toBe("2 of 2 ready");
  });
});

describe("Up next and suggestions", () => {
  const vols = Array.from({ length: 10 }, (_, i) => ({ n: i + 1, startIndex: i * 3 }));
  it("offers the volumes after the current one, less the queued, six as buttons", () => {
    const queued = [{ series: "blue period", volume: 3, label: "Vol. 3" }];
    const { buttons, more } = nextInSeries("Blue Period", { chapter: 4 }, vols, [], queued);
    expect(buttons.map((b) => b.label)).toEqual(["Vol. 4", "Vol. 5", "Vol. 6", "Vol. 7", "Vol. 8", "Vol. 9"]);
    expect(more.map((b) => b.volume)).toEqual([10]);
  });

  it("offers chapters when the series has no volumes", () => {
    const rows = [0, 1, 2].map((index) => ({ index, label: index === 2 ? "" : `Ch. ${index + 1}` }));
    expect(nextInSeries("S", { chapter: 0 }, [], rows, []).buttons).toEqual([
      { series: "S", chapter: 1, label: "Ch. 2" },
      { series: "S", chapter: 2, label: "Chapter 3" },
    ]);
  });

  it("finds other library series by title: four without a filter, six with one", () => {
    const library = ["Here", ...Array.from({ length: 8 }, (_, i) => `Moon ${i}`), "Sun"].map((title) => ({ title }));
    expect(otherSeries(library, "Here", "", [])).toHaveLength(4);
    expect(otherSeries(library, "Here", "moon", [{ series: "Moon 0", label: "Moon 0" }]).map((s) => s.series)).toEqual([
      "Moon 1",
      "Moon 2",
      "Moon 3",
      "Moon 4",
      "Moon 5",
      "Moon 6",
    ]);
    expect(otherSeries(library, "Here", "here", [])).toEqual([]);
  });

  const sug = (id: string, by: string, votes: string[]): Suggestion => ({
    id,
    by,
    name: by,
    votes,
    series: "S",
    label: id,
    volume: null,
    chapter: null,
  });
  it("refuses a fourth waiting suggestion and orders them by votes", () => {
    const three = [sug("a", "me", []), sug("b", "me", ["x"]), sug("c", "me", ["x", "y"])];
    expect(suggestRefusal(three.slice(0, 2), "me")).toBeNull();
    expect(suggestRefusal(three, "me")).toBe("You have 3 suggestions waiting. Withdraw one to suggest something else.");
    expect(suggestRefusal(three, "other")).toBeNull();
    expect(byVotes([sug("p", "o", ["1"]), ...three]).map((s) => s.id)).toEqual(["c", "p", "b", "a"]);
  });

  it("starts an item: out of Up next, into the host's reader at its volume", () => {
    const log: string[] = [];
    const ok = startItem(
      { id: "q1", series: "Blue Period", volume: 4, chapter: null, label: "Vol. 4" },
      { queueRemove: (id) => log.push(`remove ${id}`) },
      { openSeries: (req) => (log.push(`open ${req.series} v${req.volume}`), true) },
    );
    expect([ok, log]).toEqual([true, ["remove q1", "open Blue Period v4"]]);
  });
});
