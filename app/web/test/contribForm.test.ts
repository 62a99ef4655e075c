// The Contribute form's rules: the link lookup's merge, what a fix sends, the checks before sending and their
// wording, the plan's warnings, drafts, and the plan written as text.
import { beforeEach, describe, expect, it } from "vitest";
import {
  alreadyCatalogued,
  baselineOf,
  checkPlan,
  emptyForm,
  emptyValues,
  lookupValues,
  mergeLookup,
  mergeText,
  payloadFields,
  readDraft,
  restorableDraft,
  saveDraft,
  submitErrors,
  type ContribForm,
  type FormValues,
} from "../src/contrib/form";
import { readPlanLines, textEnter } from "../src/contrib/planText";

const values = (over: Partial<FormValues> = {}): FormValues => ({ ...emptyValues(), ...over });
const form = (over: Partial<ContribForm> = {}): ContribForm => ({ ...emptyForm(), ...over });

describe("the link lookup's merge", () => {
  it.each<[string, Partial<FormValues>, Partial<FormValues>, "new" | "edit", Partial<FormValues>, string[]]>([
    [
      "a new series fills only its empty fields",
      { title: "Mine", author: "" },
      { title: "Theirs", author: "K. Ito", volumes: "4" },
      "new",
      { title: "Mine", author: "K. Ito", volumes: "4" },
      ["author", "volumes"],
    ],
    [
      "the plan fills only empty volumes, open ranges counting as empty",
      { volumePlan: { 1: "1-8", 2: "9-" } },
      { volumePlan: { 1: "1-7", 2: "8-14", 3: "15-20" } },
      "new",
      { volumePlan: { 1: "1-8", 2: "8-14", 3: "15-20" } },
      [],
    ],
    [
      "a fix takes the status and a count that is not lower",
      { status: "Ongoing", volumes: "5", chapters: "60", author: "A" },
      { status: "Completed", volumes: "7", chapters: "50", author: "B" },
      "edit",
      { status: "Completed", volumes: "7", chapters: "60", author: "A" },
      ["status", "volumes"],
    ],
    [
      "a new series keeps its own status and counts",
      { status: "Ongoing", volumes: "5" },
      { status: "Completed", volumes: "7" },
      "new",
      { status: "Ongoing", volumes: "5" },
      [],
    ],
  ])("%s", (_, before, got, kind, after, filled) => {
    const m = mergeLookup(values(before), got, kind);
    expect(m.values).toMatchObject(after);
    expect(m.filled).toEqual(filled);
  });

  it("reports what a fix's lookup filled, or that it had nothing new", () => {
    const m = mergeLookup(
      values({ status: "Ongoing", volumePlan: { 1: "1-8" } }),
      { status: "Completed", volumePlan: { 2: "9-16" } },
      "edit",
    );
    expect(mergeText(m, "AniList")).toBe(
      "Filled status and chapters of 1 volume from AniList. The changes are marked below.",
    );
    const none = mergeLookup(values({ status: "Completed" }), { status: "Completed" }, "edit");
    expect(mergeText(none, "AniList")).toBe("AniList has nothing new for this series.");
  });

  it("leaves out lookup fields of the wrong type", () => {
    expect(
      lookupValues({
        title: 5,
        altTitles: "one",
        volumes: "7",
        chapters: -3,
        genres: [1, "Drama", "drama", " "],
        status: "releasing",
        volumePlan: [{ n: 1, chapters: [1, 2, 2.5] }, { n: "2", chapters: [3] }, null],
        description: "\u200bA\u0007 story",
      }),
    ).toEqual({ genres: ["drama"], volumePlan: { 1: "1-2, 2.5" }, description: "A story" });
  });
});

describe("a fix's payload", () => {
  const series = {
    id: "s1",
    title: "Harbor Lights",
    author: "A. Mori",
    vols: 5,
    volumePlan: [1, 2, 3, 4, 5].map((n) => ({ n, chapters: [n * 2 - 1, n * 2] })),
  };

  it("sends only the volume that changed, and no change for the same chapters written differently", () => {
    const base = baselineOf(series);
    const v = { ...base, volumePlan: { ...base.volumePlan, 2: "3, 4", 4: "7-9" } };
    expect(payloadFields(form({ kind: "edit", seriesId: "s1", values: v }), base)).toEqual({
      volumePlan: [{ n: 4, chapters: [7, 8, 9] }],
    });
  });

  it("sends a cleared field as empty and leaves the untouched ones out", () => {
    const base = baselineOf(series);
    const v = { ...base, author: " ", genres: ["Drama"] };
    expect(payloadFields(form({ kind: "edit", seriesId: "s1", values: v }), base)).toEqual({
      author: null,
      genres: ["Drama"],
    });
  });

  it("sends every non-empty field of a new series", () => {
    const v = values({
      title: " Tide ",
      altTitles: "Shio\n\n Marea ",
      volumes: "2",
      volumePlan: { 1: "1-2", 2: "3-", 3: "" },
    });
    expect(payloadFields(form({ values: v }), null)).toEqual({
      title: "Tide",
      altTitles: ["Shio", "Marea"],
      volumes: 2,
      volumePlan: [{ n: 1, chapters: [1, 2] }],
    });
  });
});

describe("the checks before sending", () => {
  it.each<[string, ContribForm, FormValues | null, string[]]>([
    [
      "an empty new series: link, count, title in turn",
      form(),
      null,
      ["Add a link so the team can check the series.", "How many volumes does it have?", "Add the series title."],
    ],
    [
      "an unreadable plan first",
      form({
        link: "https://anilist.co/manga/1",
        values: values({ title: "T", volumes: "2", volumePlan: { 1: "1-8", 2: "9-x" } }),
      }),
      null,
      ["Volume 2: write chapters like 1-8, 8.5"],
    ],
    [
      "volumes up to the count, listed",
      form({
        link: "https://anilist.co/manga/1",
        values: values({ title: "T", volumes: "3", volumePlan: { 1: "1-8" } }),
      }),
      null,
      ["Fill in the chapters of volumes 2 and 3."],
    ],
    [
      "many volumes: six, then how many more",
      form({ link: "https://anilist.co/manga/1", values: values({ title: "T", volumes: "9" }) }),
      null,
      ["Fill in the chapters of volumes 1, 2, 3, 4, 5, 6 and 3 more."],
    ],
    ["a fix without a series", form({ kind: "edit" }), null, ["Pick the series to fix."]],
    [
      "a fix that changes nothing",
      form({ kind: "edit", seriesId: "s1", values: values({ title: "T" }) }),
      values({ title: "T" }),
      ["Change at least one field."],
    ],
  ])("%s", (_, f, base, texts) => expect(submitErrors(f, base).map((e) => e.text)).toEqual(texts));
});

describe("the plan's checks", () => {
  it("names a chapter in two volumes once per pair, gaps, empty volumes and the counts past the source", () => {
    const c = checkPlan(
      values({ volumes: "4", chapters: "20", volumePlan: { 1: "1-5", 2: "4-9", 3: "", 4: "12-30" } }),
      {
        source: "AniList",
        count: 3,
      },
    );
    expect(c.errors.map((e) => e.text)).toEqual(["Chapter 4 is in both volume 1 and volume 2."]);
    expect(c.warnings).toEqual([
      "1 more volume than AniList lists. Say where it comes from in the note for the reviewer.",
      "The volumes reach chapter 30, but Chapters says 20.",
      "Chapters 10-11 are in no volume.",
      "Volume 3 has no chapters yet.",
    ]);
  });

  it("shows at most four gap and empty-volume warnings", () => {
    const plan = { 1: "1", 2: "3", 3: "5", 4: "7", 5: "9", 6: "11", 7: "" };
    expect(checkPlan(values({ volumePlan: plan, volumes: "8" }), null).warnings).toEqual([
      "Chapter 2 is in no volume.",
      "Chapter 4 is in no volume.",
      "Chapter 6 is in no volume.",
      "Chapter 8 is in no volume.",
      "…and 2 more.",
    ]);
  });
});

describe("drafts", () => {
  beforeEach(() => localStorage.clear());

  it("keeps a form that holds something and drops one that holds nothing", () => {
    saveDraft(form({ note: "see volume 3" }), null, 5);
    expect(readDraft()).toMatchObject({ kind: "new", note: "see volume 3", at: 5 });
    saveDraft(form({ note: " " }), null);
    expect(readDraft()).toBeNull();
    // A fix holds something only with a change or a note.
    const base = values({ title: "T" });
    saveDraft(form({ kind: "edit", seriesId: "s1", values: base }), base);
    expect(readDraft()).toBeNull();
  });

  it.each<[string, unknown, boolean]>([
    ["a new series", { kind: "new", values: { title: "T" } }, true],
    ["a fix of a catalogued series", { kind: "edit", seriesId: "s1", values: {} }, true],
    ["a fix of a series the catalogue dropped", { kind: "edit", seriesId: "gone", values: {} }, false],
    ["a fix without a series", { kind: "edit", values: {} }, false],
    ["damaged JSON", "{", false],
    ["a list", [1], false],
  ])("restores %s: %s", (_, stored, restored) => {
    localStorage.setItem("pagelin.contrib.draft", typeof stored === "string" ? stored : JSON.stringify(stored));
    expect(restorableDraft((id) => id === "s1") !== null).toBe(restored);
  });

  it("reads a draft's values field by field", () => {
    localStorage.setItem(
      "pagelin.contrib.draft",
      JSON.stringify({ kind: "new", values: { title: 3, genres: "x", volumePlan: { 1: "1-3", x: "4", 2: 5 } } }),
    );
    expect(readDraft()!.values).toEqual(values({ volumePlan: { 1: "1-3" } }));
  });
});

describe("a new series already in the catalogue", () => {
  const list = [{ id: "s1", title: "Blue Tide", altTitles: ["Aoi Shio"] }];
  it.each<[Partial<FormValues>, boolean]>([
    [{ title: "blue  tide!" }, true],
    [{ title: "Other", altTitles: "AOI SHIO" }, true],
    [{ title: "B" }, false],
    [{ title: "Blue" }, false],
  ])("%j matches: %s", (v, found) => expect(alreadyCatalogued(list, values(v)) !== null).toBe(found));
});

describe("the plan as text", () => {
  it.each<[string, number, string | null]>([
    ["Volume 1: 1-8", 13, "Volume 1: 1-8\nVolume 2: 9-"],
    ["1–8", 3, "Volume 1: 1–8\nVolume 2: 9-"],
    ["Volume 1: 1-8\n9 — 16", 20, "Volume 1: 1-8\nVolume 2: 9 — 16\nVolume 3: 17-"],
    ["Volume 4: 30-33.5", 17, null],
    ["Volume 1: 1, 2", 14, null],
  ])("Enter at the end of %j", (text, caret, after) => expect(textEnter(text, caret)?.text ?? null).toBe(after));

  it("reads lines without a prefix as the next volume", () => {
    expect(readPlanLines("Volume 2: 5-8\n9-12\n\nVol. 7: 30")).toEqual({ 2: "5-8", 3: "9-12", 7: "30" });
  });
});
