// The reader's end-of-downloads card: where it shows and which volume it offers, how far that volume's
// download has come, and what it reads.
import { describe, expect, it } from "vitest";
import type { VolumeCompleteness } from "../src/api/organize";
import type { QueueEntry } from "../src/downloads/model";
import { endCardState, endCardTexts, endOffer, type EndCard, type EndPage } from "../src/reader/endCard";

const range = (a: number, b: number) => Array.from({ length: b - a + 1 }, (_, i) => a + i);
const plan = [
  { n: 1, chapters: range(1, 3) },
  { n: 2, chapters: range(4, 6) },
  { n: 3, chapters: range(7, 9) },
];
/** What the folder holds of `plan`: the chapters given (by their plan numbers). */
const holding = (chapters: number[], p = plan) =>
  p.map((v) => {
    const missing = v.chapters.filter((c) => !chapters.includes(c));
    return { n: v.n, expected: v.chapters.length, present: v.chapters.length - missing.length, missing };
  });
const first3 = holding(range(1, 3));
/** Chapter c (1-based) of `chapters`, page p (0-based) of 10. */
const at = (c: number, p: number, chapters = 3): EndPage => ({
  chapter_index: c - 1,
  page_index: p,
  total_pages: 10,
  total_chapters: chapters,
});

describe("the end-of-downloads card", () => {
  it.each<[string, EndPage | null, boolean, unknown, VolumeCompleteness[] | null, ReturnType<typeof endOffer>]>([
    [
      "the last page of the last chapter offers the next volume",
      at(3, 9),
      false,
      plan,
      first3,
      {
        volume: 2,
        volumeLabel: "Vol. 2",
        incomplete: false,
        missingChapters: [4, 5, 6],
      },
    ],
    ["a page before the last shows nothing", at(3, 8), false, plan, first3, null],
    ["the last page of an earlier chapter shows nothing", at(2, 9, 3), false, plan, first3, null],
    [
      "a two-page spread ending the chapter counts as its end",
      at(3, 8),
      true,
      plan,
      first3,
      {
        volume: 2,
        volumeLabel: "Vol. 2",
        incomplete: false,
        missingChapters: [4, 5, 6],
      },
    ],
    [
      "inside a volume the rest of it is offered as missing",
      at(5, 9, 5),
      false,
      plan,
      holding(range(1, 5)),
      {
        volume: 2,
        volumeLabel: "Vol. 2",
        incomplete: true,
        missingChapters: [6],
      },
    ],
    [
      "a gap before the volume just read is offered, not the volume read",
      at(3, 9),
      false,
      plan,
      holding([1, 2, 3, 7, 8, 9]),
      {
        volume: 2,
        volumeLabel: "Vol. 2",
        incomplete: false,
        missingChapters: [4, 5, 6],
      },
    ],
    [
      "a plan out of order still offers the nearest volume",
      at(3, 9),
      false,
      [plan[2], plan[1], plan[0]],
      first3,
      {
        volume: 2,
        volumeLabel: "Vol. 2",
        incomplete: false,
        missingChapters: [4, 5, 6],
      },
    ],
    ["every planned volume here shows nothing", at(9, 9, 9), false, plan, holding(range(1, 9)), null],
    ["the folder's completeness not known yet shows nothing", at(3, 9), false, plan, null, null],
    ["a series with no plan (not matched) shows nothing", at(3, 9), false, undefined, [], null],
    ["an empty plan shows nothing", at(3, 9), false, [], [], null],
    [
      "a malformed plan shows nothing rather than a wrong volume",
      at(3, 9),
      false,
      [plan[0], { n: 2, chapters: ["4", 5] }, plan[2]],
      first3,
      null,
    ],
    ["no page loaded shows nothing", null, false, plan, first3, null],
    ["a chapter without pages shows nothing", { ...at(3, 0), total_pages: 0 }, false, plan, first3, null],
  ])("%s", (_, page, double, p, held, want) => {
    expect(endOffer(page, double, p, held)).toEqual(want);
  });

  const entry = (id: string, status: QueueEntry["status"], title = "Harbor", vol = 2) =>
    ({
      id,
      status,
      title: `${title} · Vol. ${vol}`,
      series: { title },
      plan: [{ n: vol, chapters: [] }],
    }) as unknown as QueueEntry;
  it.each<[string, QueueEntry[], string, ReturnType<typeof endCardState>]>([
    ["nothing queued", [], "", "idle"],
    ["its own download waiting", [entry("a", "queued")], "a", "queued"],
    ["its own download paused", [entry("a", "paused")], "a", "queued"],
    ["its own download running", [entry("a", "active")], "a", "downloading"],
    ["its own download finished", [entry("a", "done")], "a", "done"],
    ["its own download failed", [entry("a", "error")], "a", "idle"],
    ["another view queued the same volume", [entry("b", "active")], "", "downloading"],
    ["an old finished download of it is not this card's", [entry("b", "done")], "", "idle"],
    ["another volume of the series is queued", [entry("b", "queued", "Harbor", 3)], "", "idle"],
    ["another series' volume is queued", [entry("b", "queued", "Elsewhere")], "", "idle"],
  ])("reads the download's state: %s", (_, items, own, want) => {
    expect(endCardState(items, "Harbor", 2, own)).toBe(want);
  });

  const card = (over: Partial<EndCard>): EndCard => ({
    seriesTitle: "Harbor",
    volume: 2,
    volumeLabel: "Vol. 2",
    incomplete: false,
    missingChapters: [4, 5, 6],
    state: "idle",
    ...over,
  });
  it.each<[string, EndCard, Partial<ReturnType<typeof endCardTexts>>]>([
    [
      "the next volume",
      card({}),
      {
        icon: "📖",
        heading: "End of what you downloaded",
        title: "Next up: Vol. 2",
        missing: "",
        chapters: "",
        action: "Download the next volume",
      },
    ],
    ["the next volume downloading", card({ state: "downloading" }), { action: "Downloading Vol. 2…" }],
    ["the next volume in", card({ state: "done" }), { title: "Vol. 2 is ready", action: "Continue reading →" }],
    [
      "one chapter missing",
      card({ incomplete: true, missingChapters: [6] }),
      {
        icon: "🧩",
        heading: "This volume is incomplete",
        title: "Vol. 2 is missing chapters",
        missing: "Missing chapter (1)",
        chapters: "Ch. 6",
        action: "Download missing chapters",
      },
    ],
    [
      "twelve chapters missing, queued",
      card({ incomplete: true, missingChapters: range(11, 22), state: "queued" }),
      {
        missing: "Missing chapters (12)",
        chapters: "Ch. 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 +2 more",
        action: "Queued…",
      },
    ],
    [
      "missing chapters downloading",
      card({ incomplete: true, state: "downloading" }),
      {
        action: "Downloading missing chapters…",
      },
    ],
  ])("reads: %s", (_, c, want) => {
    expect(endCardTexts(c)).toMatchObject(want);
  });
});
