// Learn's rules without a view: the review schedule and its texts, the vocabulary's same-word rule, which
// saved words a bubble holds, the shared look-ups and their failures, and the settings' layers.
import { beforeEach, describe, expect, it } from "vitest";
import type { Lookup } from "../src/api/learn";
import { learnErrorText, lookUp } from "../src/learn/lookup";
import { effectiveEngine, learnSettings, readLearnSettings, saveLearnSettings } from "../src/learn/settings";
import {
  DAY,
  HOUR,
  MINUTE,
  dueText,
  gradeCard,
  intervalPreview,
  newCard,
  type Card,
  type Grade,
} from "../src/learn/srs";
import {
  deleteWord,
  dueEntries,
  saveWord,
  updateCard,
  vocabulary,
  type SavedWord,
  type VocabEntry,
} from "../src/learn/vocab";
import { savedIndex, savedWordsIn, segments } from "../src/learn/words";
import { freshModuleState } from "../src/store/moduleState";
import { bridge, deferred } from "./fakeBridge";

const LOOKUP: Lookup = {
  translation: "courir",
  lemma: "run",
  reading: "",
  part_of_speech: "verb",
  definition: "to move fast",
  sentence_translation: "Cours !",
  examples: [{ text: "I run daily.", translation: "Je cours chaque jour." }],
  notes: "",
  engine: "llm",
};
const word = (text: string, over: Partial<SavedWord> = {}): SavedWord => ({
  text,
  lookup: LOOKUP,
  sentence: "Run!",
  source: "en",
  target: "fr",
  series: "/lib/Dune",
  seriesTitle: "Dune",
  chapter: "Chapter 1",
  chapterIndex: 0,
  page: 3,
  ...over,
});

describe("the review schedule", () => {
  const graded = (grades: Grade[], from: Partial<Card> = {}) => {
    let card: Card = { ...newCard(0), ...from };
    for (const g of grades) card = gradeCard(card, g, 0);
    return card;
  };

  it.each<[string, Grade[], Partial<Card>, Partial<Card>, string]>([
    ["Good once", [2], {}, { interval: 1, ease: 2.5, reps: 1 }, "1 day"],
    ["Good twice", [2, 2], {}, { interval: 3, ease: 2.5, reps: 2 }, ""],
    ["Good three times", [2, 2, 2], {}, { interval: 7.5, ease: 2.5, reps: 3 }, ""],
    ["Easy from new", [3], {}, { interval: 4, ease: 2.65 }, "4 days"],
    ["Hard from new", [1], {}, { interval: 0.25, ease: 2.35 }, "6 h"],
    [
      "Again at ease 1.4",
      [0],
      { ease: 1.4, reps: 4, interval: 9 },
      { interval: 0, ease: 1.3, reps: 0, lapses: 1, due: 10 * MINUTE },
      "10 min",
    ],
    ["Easy at reps 3, interval 10", [3], { reps: 3, interval: 10 }, { interval: 32.5, ease: 2.65, reps: 4 }, "1 mo"],
    ["Hard after a long interval", [1], { reps: 2, interval: 0.5 }, { interval: 1, ease: 2.35 }, "1 day"],
  ])("%s", (_, grades, from, want, preview) => {
    const card = graded(grades, from);
    expect(card).toMatchObject(want);
    if (want.due === undefined) expect(card.due).toBe(card.interval * DAY);
    if (preview) expect(intervalPreview({ ...newCard(0), ...from }, grades[0])).toBe(preview);
  });

  it("completes a stored card that lacks fields from a new card's", () => {
    expect(gradeCard({ ease: "x", reps: 1 }, 2, 0)).toEqual({
      due: 3 * DAY,
      interval: 3,
      ease: 2.5,
      reps: 2,
      lapses: 0,
    });
    expect(gradeCard(null, 3, 0).interval).toBe(4);
  });

  it.each([
    [{ reps: 40, interval: 400, ease: 2.5 }, 3, "3.6 yr"],
    [{ reps: 5, interval: 100, ease: 2.5 }, 2, "8 mo"],
  ] as const)("previews long delays in months and years: %j", (card, grade, text) =>
    expect(intervalPreview({ ...newCard(0), ...card }, grade)).toBe(text),
  );

  it.each([
    [0, "due"],
    [-5 * DAY, "due"],
    [20 * 1000, "in 1 min"],
    [42 * MINUTE, "in 42 min"],
    [5 * HOUR + 20 * MINUTE, "in 5 h"],
    [2.6 * DAY, "in 3 d"],
  ])("due in %i ms reads %s", (ms, text) => expect(dueText(1_000_000 + ms, 1_000_000)).toBe(text));
});

describe("the vocabulary", () => {
  it("saves a word again in another capitalisation over the one entry, keeping its place, id, first save and card", () => {
    saveWord(word("run"), 1000);
    saveWord(word("harbour"), 2000);
    const first = vocabulary()[1];
    updateCard(first.id, { ...first.srs, interval: 3, reps: 2 }, 2500);
    saveWord(word("  RUN ", { sentence: "Run home!", lookup: { ...LOOKUP, translation: "rentrer" } }), 3000);
    const list = vocabulary();
    expect(list.map((e) => e.text)).toEqual(["harbour", "RUN"]);
    expect(list[1]).toMatchObject({
      id: first.id,
      added: 1000,
      translation: "rentrer",
      sentence: "Run home!",
      reviewed: 2500,
    });
    expect(list[1].srs).toMatchObject({ interval: 3, reps: 2 });
    // Another language is another word.
    saveWord(word("run", { source: "de" }), 4000);
    expect(vocabulary()).toHaveLength(3);
    expect(vocabulary()[0]).toMatchObject({ source: "de", added: 4000, srs: newCard(4000) });
    expect(vocabulary()[0].id).toMatch(/^334[0-9a-z]{5}$/); // the save time in base 36, then five random
    // Read again as a new page load finds it.
    freshModuleState();
    expect(vocabulary().map((e) => e.text)).toEqual(["run", "harbour", "RUN"]);
    deleteWord(vocabulary()[1].id);
    expect(vocabulary().map((e) => e.text)).toEqual(["run", "RUN"]);
  });

  it.each([
    ["not JSON", "{oops", []],
    ["not a list", '{"text":"a"}', []],
    ["entries without a text or a card", '[{"text":""}, 7, {"text":"neko","source":"ja"}]', ["neko"]],
  ])("a stored vocabulary that is %s reads leniently", (_, raw, texts) => {
    localStorage.setItem("pagelin.learn.vocab", raw);
    freshModuleState();
    expect(vocabulary().map((e) => e.text)).toEqual(texts);
    // An entry stored without a card is due at once.
    expect(dueEntries(vocabulary(), 0).length).toBe(texts.length);
  });

  it("lists the due cards earliest first", () => {
    for (const [t, at] of [
      ["a", 30],
      ["b", 10],
      ["c", 20],
    ] as const)
      saveWord(word(t), at);
    const later = vocabulary().find((e) => e.text === "c")!;
    updateCard(later.id, { ...later.srs, due: 10_000 });
    expect(dueEntries(vocabulary(), 100).map((e) => e.text)).toEqual(["b", "a"]);
  });
});

describe("saved words in a bubble", () => {
  const entry = (text: string, source: string): VocabEntry => ({
    id: text,
    text,
    translation: "",
    lemma: "",
    reading: "",
    definition: "",
    notes: "",
    pos: "",
    examples: [],
    sentence: "",
    sentenceTranslation: "",
    source,
    target: "fr",
    series: "",
    seriesTitle: "",
    chapter: "",
    chapterIndex: null,
    page: null,
    added: 0,
    srs: newCard(0),
  });
  const index = (lang: string, ...texts: string[]) =>
    savedIndex(
      texts.map((t) => entry(t, lang)),
      lang,
    );

  it.each([
    ["en", ["run"], "I was running late.", []],
    ["en", ["run"], "Run, Forrest, RUN!", ["run"]],
    ["en", ["look after", "Tea"], "Look   after him? tea first.", ["Tea"]],
    ["en", ["look after"], "Who will look after the cat?", ["look after"]],
    ["ja", ["猫"], "猫が好き。子猫も！", ["猫"]],
    ["ja", ["猫"], "犬が好き", []],
    ["zh-Hans", ["你好"], "你好吗", ["你好"]],
    ["en", ["<b>"], "a <b> tag", []],
  ])("%s %j in %s", (lang, saved, text, found) => expect(savedWordsIn(text, index(lang, ...saved))).toEqual(found));

  it("ignores the words of other languages", () => {
    const i = savedIndex([entry("chat", "fr")], "en");
    expect(savedWordsIn("a chat", i)).toEqual([]);
  });

  it("keeps 10,000 saved words as one look-up per word of the bubble", () => {
    const big = index("en", ...Array.from({ length: 10_000 }, (_, i) => `word${i}`), "harbour");
    expect(big.words.size).toBe(10_001);
    const bubble = Array.from({ length: 300 }, (_, i) => `word${i * 7}`).join(" ") + " harbour";
    expect(savedWordsIn(bubble, big)).toHaveLength(301);
  });

  it("cuts a bubble into words and what lies between them", () => {
    const s = segments("Hi, Mina… run!", "en");
    expect(s.filter((x) => x.word).map((x) => x.text)).toEqual(["Hi", "Mina", "run"]);
    expect(s.map((x) => x.text).join("")).toBe("Hi, Mina… run!");
  });
});

describe("look-ups", () => {
  beforeEach(() => bridge.reset());

  it("two equal questions share one call; a failed one is asked again", async () => {
    const first = deferred<unknown>();
    bridge.on("learn_lookup", () => first.promise);
    const a = lookUp("run", "Run!");
    const b = lookUp("run", "Run!");
    expect(a).toBe(b);
    first.reject("llmTimeout");
    await expect(a).rejects.toBe("llmTimeout");
    bridge.reply("learn_lookup", LOOKUP);
    await expect(lookUp("run", "Run!")).resolves.toEqual(LOOKUP);
    await lookUp("run", "Run!");
    expect(bridge.callsOf("learn_lookup")).toHaveLength(2);
    await lookUp("run", "Run!", true);
    expect(bridge.callsOf("learn_lookup")).toHaveLength(3);
  });

  it.each([
    ["page translation's offline engine", {}, { kind: "offline" }, { llm: null, offline: true }],
    [
      "page translation's model",
      { kind: "llm", url: " ", model: "gemma" },
      { kind: "translate" },
      {
        llm: { url: "http://127.0.0.1:1234", model: "gemma" },
        offline: false,
        sourceName: "English",
        targetName: "French",
      },
    ],
    ["a local model not chosen yet", {}, { kind: "llm", url: "http://h:1", model: "" }, { llm: null, offline: false }],
    [
      "its own model",
      {},
      { kind: "llm", url: "http://h:1", model: "qwen" },
      { llm: { url: "http://h:1", model: "qwen" } },
    ],
  ])("asked with %s", async (_, translateEngine, learnEngine, want) => {
    localStorage.setItem("pagelin.translate.engine", JSON.stringify(translateEngine));
    localStorage.setItem("pagelin.translate.target", "fr");
    saveLearnSettings({ engine: { url: "", model: "", ...learnEngine } as never });
    bridge.reply("learn_lookup", LOOKUP);
    await lookUp("run", "Run!");
    expect(bridge.callsOf("learn_lookup")[0].args).toMatchObject({
      text: "run",
      sentence: "Run!",
      source: "en",
      target: "fr",
      brief: false,
      ...want,
    });
  });

  it.each([
    ["llmOffline", "LM Studio isn't answering. Start its server, or pick the built-in translator in the Learn menu."],
    [
      "offlineNotInstalled: en→ja",
      "The built-in translator needs this language pair downloaded first — it's in the Learn menu.",
    ],
    ["llmTimeout", "The local model took too long. Try again."],
    ["notInstalled", "Apple's language pack isn't downloaded yet — download it from the reader's Translate menu."],
    [
      "unavailable",
      "Apple Translation isn't available here. Pick the built-in translator or a local model in the Learn menu.",
    ],
    ["<img src=x onerror=alert(1)>", "<img src=x onerror=alert(1)>"],
  ])("%s reads as its own sentence", (error, shown) => expect(learnErrorText(error)).toBe(shown));
});

describe("Learn's settings", () => {
  it("lays the stored record over the bare outlines value over the defaults, each field checked", () => {
    localStorage.setItem("pagelin.learn.outlines", "picked");
    expect(readLearnSettings()).toMatchObject({ outlines: "picked", rate: 0.85, autoTranslate: true, markSaved: true });
    localStorage.setItem(
      "pagelin.learn.settings",
      JSON.stringify({
        autoTranslate: false,
        rate: 9,
        voices: { ja: "Kyoko", en: 3 },
        engine: { kind: "bard" },
        extra: 1,
      }),
    );
    expect(readLearnSettings()).toMatchObject({
      outlines: "picked",
      autoTranslate: false,
      rate: 1.3,
      voices: { ja: "Kyoko" },
      engine: { kind: "translate", url: "http://127.0.0.1:1234", model: "" },
    });
    localStorage.setItem("pagelin.learn.settings", "not json");
    expect(readLearnSettings().outlines).toBe("picked");
  });

  it("merges a change into the settings, stores the whole record and tells its readers", () => {
    saveLearnSettings({ markSaved: false });
    expect(JSON.parse(localStorage.getItem("pagelin.learn.settings")!)).toMatchObject({ markSaved: false, rate: 0.85 });
    expect(localStorage.getItem("pagelin.learn.outlines")).toBeNull();
    expect(learnSettings().markSaved).toBe(false);
    expect(effectiveEngine().kind).toBe("offline");
  });
});
