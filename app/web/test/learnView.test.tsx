// Learn's views on a fake bridge: the bubble finder and its look-ahead, the reader's status line and hint,
// the frames, the panel's translations and look-ups, the vocabulary dialog, the Plugins card, the voices.
import { act, fireEvent, render, renderHook, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { OcrBox } from "../src/api/learn";
import type { TypesetBubble } from "../src/api/translate";
import { LearnCard } from "../src/views/plugins/LearnCard";
import { LearnPanel } from "../src/views/reader/learn/LearnPanel";
import { pagesAhead, useBubbleFinder, type FinderInput } from "../src/learn/useBubbleFinder";
import { HINT_MS, bubbleFor, useLearn, type LearnInput, type Pick } from "../src/learn/useLearn";
import { saveLearnSettings } from "../src/learn/settings";
import { saveWord, vocabulary } from "../src/learn/vocab";
import VocabularyDialog from "../src/views/shared/learn/VocabularyDialog";
import { automaticVoice, sampleSentence } from "../src/learn/voices";
import { DAY } from "../src/learn/srs";
import { bridge, deferred, flush } from "./fakeBridge";

const b64url = (text: string) =>
  btoa(String.fromCharCode(...new TextEncoder().encode(text)))
    .replace(/\+/g, "-")
    .replace(/\//g, "_")
    .replace(/=+$/, "");
const page = (pg: number, c = 0) => `reader://localhost/?p=${b64url("/lib/Dune")}&c=${c}&pg=${pg}&tp=1`;
const box = (text: string, x = 0.1, y = 0.1): OcrBox => ({ text, x, y, w: 0.2, h: 0.1 });
const ocrAsked = () => bridge.callsOf("ocr_page").map((c) => c.args!.pageIndex);
const LOOKUP = {
  translation: "courir",
  lemma: "",
  reading: "",
  part_of_speech: "verb",
  definition: "to move fast",
  sentence_translation: "",
  examples: [],
  notes: "",
  engine: "llm",
};

beforeEach(() => {
  bridge.reset();
  localStorage.setItem("pagelin.translate.target", "fr");
});

describe("the bubble finder", () => {
  const input = (over: Partial<FinderInput> = {}): FinderInput => ({
    pages: [page(1)],
    rtl: true,
    enabled: true,
    source: "ja",
    book: [0, 1, 2, 3].map((p) => page(p)),
    ...over,
  });

  it("reads the pages in view with the source language, keeps boxes holding a letter, then the rest once each", async () => {
    bridge.on("ocr_page", (a) => (a.pageIndex === 1 ? [box("猫だ"), box("…!?"), box("42")] : []));
    const { result, rerender } = renderHook((p: FinderInput) => useBubbleFinder(p), { initialProps: input() });
    expect(result.current.waiting).toBe(true);
    await waitFor(() => expect(result.current.waiting).toBe(false));
    expect(result.current.bubbles(page(1)).map((b) => b.text)).toEqual(["猫だ"]);
    expect(result.current.found).toBe(1);
    expect(bridge.callsOf("ocr_page")[0].args).toEqual({
      path: "/lib/Dune",
      chapterIndex: 0,
      pageIndex: 1,
      rtl: true,
      lang: "ja",
    });
    await waitFor(() => expect(ocrAsked()).toEqual([1, 2, 3, 0]));
    // Back and forth: nothing is asked twice.
    rerender(input({ pages: [page(2)] }));
    await flush();
    rerender(input());
    await flush();
    expect(ocrAsked()).toEqual([1, 2, 3, 0, 2]);
  });

  it("stops a run at its next step when the pages change, keeping what it found", async () => {
    const gate = deferred<unknown>();
    bridge.on("ocr_page", (a) => (a.pageIndex === 0 ? gate.promise : [box("x")]));
    const { result, rerender } = renderHook((p: FinderInput) => useBubbleFinder(p), {
      initialProps: input({ pages: [page(0), page(1)], book: [] }),
    });
    await waitFor(() => expect(ocrAsked()).toEqual([0]));
    rerender(input({ pages: [page(7)], book: [] }));
    await act(async () => gate.resolve([box("kept")]));
    await waitFor(() => expect(result.current.waiting).toBe(false));
    // Page 1 of the old run was never asked; the new run looked two pages ahead in the chapter.
    await waitFor(() => expect(ocrAsked()).toEqual([0, 7, 8, 9]));
    rerender(input({ pages: [page(0)], book: [] }));
    expect(result.current.bubbles(page(0)).map((b) => b.text)).toEqual(["kept"]);
  });

  it("marks a failed page and asks nothing while off", async () => {
    bridge.fail("ocr_page", "Couldn't decode the image.");
    const { result, rerender } = renderHook((p: FinderInput) => useBubbleFinder(p), {
      initialProps: input({ book: [] }),
    });
    await waitFor(() => expect(result.current.failed).toBe(true));
    expect(result.current.bubbles(page(1))).toEqual([]);
    bridge.reset();
    rerender(input({ enabled: false, pages: [page(5)] }));
    await flush();
    expect(ocrAsked()).toEqual([]);
    expect(result.current).toMatchObject({ waiting: false, failed: false, found: 0 });
  });

  it.each([
    [
      "the volume after the pages in view, round to its start",
      [page(2), page(3)],
      [0, 1, 2, 3, 4].map((p) => page(p)),
      [4, 0, 1],
    ],
    ["twice the pages in view of the chapter when the book lacks them", [page(5)], [], [6, 7]],
  ])("looks ahead at %s", (_, pages, book, want) =>
    expect(
      pagesAhead(pages, book).map((u) => Number(new URL(u.replace("reader:", "http:")).searchParams.get("pg"))),
    ).toEqual(want),
  );
});

describe("Learn in the reader", () => {
  const input = (over: Partial<LearnInput> = {}): LearnInput => ({
    pages: [page(0)],
    rtl: true,
    allowed: true,
    series: "/lib/Dune",
    title: "Dune",
    cover: "",
    book: [],
    volumeTitle: "Vol. 1",
    translated: () => undefined,
    ...over,
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    ["bubbles, the first time", [box("Run!")], false, "Click a speech bubble to look up its words"],
    ["bubbles, the hint already known", [box("Run!")], true, ""],
    ["no text", [], true, "No text found on this page"],
    ["a failure", null, true, "Couldn't read this page's text"],
  ])("with %s the status line says %j, for 3.5 s", async (_, boxes, known, line) => {
    if (known) localStorage.setItem("pagelin.learn.hintKnown", "1");
    bridge.on("ocr_page", () => (boxes ? boxes : Promise.reject("Couldn't decode the image.")));
    // Fake time moves only when the test moves it (vi.waitFor steps it by its interval), so a slow machine
    // can't run the hint's 3.5 s out before the line is read.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { result } = renderHook(() => useLearn(input()));
    act(() => result.current.toggle());
    expect(localStorage.getItem("pagelin.learn.on")).toBe("1");
    expect(result.current.status).toBe("Finding the speech bubbles…");
    await vi.waitFor(() => expect(result.current.finder.waiting).toBe(false));
    expect(result.current.status).toBe(line);
    act(() => void vi.advanceTimersByTime(HINT_MS));
    expect(result.current.status).toBe("");
  });

  it("says nothing over a page that failed to load, nor over a textless page turned to later", async () => {
    bridge.on("ocr_page", (a) => (a.pageIndex === 0 ? [box("Run!")] : []));
    localStorage.setItem("pagelin.learn.hintKnown", "1");
    const { result, rerender } = renderHook((p: LearnInput) => useLearn(p), { initialProps: input({ pages: [] }) });
    act(() => result.current.toggle());
    await flush();
    // The chapter failed to open: no page is in view, and no "No text found" sits over its error.
    expect(result.current.status).toBe("");
    rerender(input({ pages: [page(0)] }));
    await vi.waitFor(() => expect(result.current.finder.waiting).toBe(false));
    rerender(input({ pages: [page(1)] }));
    await vi.waitFor(() => expect(result.current.finder.waiting).toBe(false));
    expect(result.current.status).toBe("");
  });

  it("a pick takes the translation the overlay has, else asks page translation in whole-volume mode; it goes with its page", async () => {
    bridge.reply("ocr_page", [box("Run!")]);
    const drawn = [{ text: "Cours !", original: " Run! ", x: 0, y: 0, w: 1, h: 1 }] as TypesetBubble[];
    const { result, rerender } = renderHook((p: LearnInput) => useLearn(p), {
      initialProps: input({ translated: (p) => (p === page(0) ? drawn : undefined) }),
    });
    act(() => result.current.toggle());
    act(() => result.current.choose(page(0), box("Run!")));
    expect(result.current.pick).toMatchObject({ translation: "Cours !", pending: null });
    expect(localStorage.getItem("pagelin.learn.hintKnown")).toBe("1");
    rerender(input({ pages: [page(1)] }));
    await waitFor(() => expect(result.current.pick).toBeNull());

    saveLearnSettings({ wholeVolume: true });
    bridge.reply("translate_page", [{ text: "Cours !", original: "Run", x: 0.15, y: 0.12, w: 0.1, h: 0.05 }]);
    const other = renderHook(() => useLearn(input({ pages: [page(1)] })));
    act(() => other.result.current.choose(page(1), box("Run!")));
    await expect(other.result.current.pick!.pending).resolves.toBe("Cours !");
    expect(bridge.callsOf("translate_page")[0].args).toMatchObject({
      pageIndex: 1,
      force: false,
      target: "fr",
      offline: true,
    });
  });

  it.each([
    [
      "the bubble whose centre lies in the box, edges included",
      [{ x: 0.2, y: 0.1, w: 0.2, h: 0.1, original: "other" }],
      0,
    ],
    ["else the one with the same text", [{ x: 0.9, y: 0.9, w: 0.1, h: 0.1, original: "  Run! " }], 0],
    ["else none", [{ x: 0.9, y: 0.9, w: 0.1, h: 0.1, original: "Walk" }], -1],
  ])("a tapped box stands for %s", (_, list, at) => {
    const bubbles = list.map((b) => ({ text: "t", ...b })) as TypesetBubble[];
    expect(bubbleFor(bubbles, box("Run!"))).toBe(bubbles[at]);
  });
});

describe("the Learn panel", () => {
  const pick = (over: Partial<Pick> = {}): Pick => ({
    page: page(2),
    box: box("Run home, run!"),
    translation: null,
    pending: null,
    ...over,
  });
  const mount = (p: Pick = pick()) => {
    const onVocabulary = vi.fn();
    const view = render(
      <LearnPanel
        pick={p}
        series="/lib/Dune"
        seriesTitle="Dune"
        chapter="Chapter 1"
        onClose={vi.fn()}
        onVocabulary={onVocabulary}
      />,
    );
    return { ...view, onVocabulary };
  };
  const lookups = () => bridge.callsOf("learn_lookup").map((c) => [c.args!.text, c.args!.brief]);

  it("shows the translation the pick carries without a look-up", async () => {
    bridge.reply("llm_models", []);
    mount(pick({ translation: "<b>Rentre</b>, cours !" }));
    expect(screen.getByRole("heading").textContent).toBe("Learn · English → French");
    expect(screen.getByText("<b>Rentre</b>, cours !")).toBeTruthy();
    await flush();
    expect(lookups()).toEqual([]);
  });

  it("without one asks a brief look-up of the bubble; a failed pending translation falls back to it", async () => {
    bridge.reply("learn_lookup", { ...LOOKUP, translation: "Rentre !", sentence_translation: "" });
    bridge.reply("llm_models", []);
    mount(pick({ pending: Promise.reject("chapter not found") }));
    expect(screen.getByText("Translating…")).toBeTruthy();
    await screen.findByText("Rentre !");
    expect(lookups()).toEqual([["Run home, run!", true]]);
  });

  it("shows only the latest word's answer when an earlier one comes late", async () => {
    const slow = deferred<unknown>();
    bridge.reply("llm_models", []);
    bridge.on("learn_lookup", (a) =>
      a.brief ? LOOKUP : a.text === "home" ? slow.promise : { ...LOOKUP, translation: "rentrer" },
    );
    mount();
    const words = within(document.querySelector(".reader-learn-text") as HTMLElement);
    fireEvent.click(words.getByText("home"));
    expect(screen.getByText("Looking it up…")).toBeTruthy();
    fireEvent.click(words.getAllByText("run")[0]);
    await screen.findByText("rentrer");
    await act(async () => slow.resolve({ ...LOOKUP, translation: "maison" }));
    expect(screen.queryByText("maison")).toBeNull();
    expect(screen.getByText("rentrer")).toBeTruthy();
  });

  it("with the built-in translator offers the local model the server has, and saves the word", async () => {
    localStorage.setItem("pagelin.translate.engine", JSON.stringify({ kind: "offline" }));
    bridge.on("learn_lookup", (a) => ({
      ...LOOKUP,
      engine: a.llm ? "llm" : "offline",
      definition: a.llm ? "to move fast" : "",
    }));
    bridge.reply("llm_models", ["gemma", "qwen"]);
    const { onVocabulary } = mount();
    expect(screen.getByText(/With the built-in translator you get the translation/)).toBeTruthy();
    fireEvent.click(within(document.querySelector(".reader-learn-text") as HTMLElement).getByText("home"));
    await screen.findByText(/The built-in translator only gives the translation/);
    fireEvent.click(await screen.findByRole("button", { name: "Use the local model for Learn" }));
    await screen.findByText("to move fast");
    expect(JSON.parse(localStorage.getItem("pagelin.learn.settings")!).engine).toEqual({
      kind: "llm",
      url: "http://127.0.0.1:1234",
      model: "gemma",
    });
    fireEvent.click(screen.getByRole("button", { name: "★ Save to vocabulary" }));
    expect(vocabulary()[0]).toMatchObject({
      text: "home",
      sentence: "Run home, run!",
      series: "/lib/Dune",
      chapterIndex: 0,
      page: 3,
    });
    screen.getByRole("button", { name: "✓ In your vocabulary — save again to update" });
    expect(document.querySelector(".reader-learn-word.is-saved")?.textContent).toBe("home");
    fireEvent.click(screen.getByRole("button", { name: "Review 1 →" }));
    expect(onVocabulary).toHaveBeenCalled();
  });
});

describe("listening", () => {
  it("speaks the bubble and the word with Samantha, else the chosen voice, at Learn's rate", async () => {
    bridge.reply("llm_models", []).reply("learn_lookup", LOOKUP).reply("plugin:speech|speak", new ArrayBuffer(0));
    bridge.reply("plugin:speech|voices", [
      { name: "en-us", lang: "en-US", default: true },
      { name: "Samantha", lang: "en-US", default: false },
      { name: "fr-fr", lang: "fr-FR", default: false },
    ]);
    saveLearnSettings({ rate: 1.1 });
    render(
      <LearnPanel
        pick={{ page: page(0), box: box("Run!"), translation: "Cours !", pending: null }}
        series=""
        seriesTitle=""
        chapter=""
        onClose={vi.fn()}
        onVocabulary={vi.fn()}
      />,
    );
    fireEvent.click(await screen.findByRole("button", { name: "Listen to the bubble" }));
    await waitFor(() => expect(bridge.callsOf("plugin:speech|speak")).toHaveLength(1));
    expect(bridge.callsOf("plugin:speech|speak")[0].args).toEqual({
      text: "Run!",
      voice: "Samantha",
      lang: "en-US",
      rate: 1.1,
    });
    act(() => void saveLearnSettings({ voices: { en: "en-us" } }));
    fireEvent.click(screen.getByRole("button", { name: "Listen to the bubble" }));
    await waitFor(() => expect(bridge.callsOf("plugin:speech|speak")).toHaveLength(2));
    expect(bridge.callsOf("plugin:speech|speak")[1].args).toMatchObject({ voice: "en-us" });
  });

  it("offers no listening where the language has no voice", async () => {
    bridge.reply("llm_models", []).reply("plugin:speech|voices", [{ name: "fr-fr", lang: "fr-FR", default: true }]);
    render(
      <LearnPanel
        pick={{ page: page(0), box: box("Run!"), translation: "Cours !", pending: null }}
        series=""
        seriesTitle=""
        chapter=""
        onClose={vi.fn()}
        onVocabulary={vi.fn()}
      />,
    );
    await waitFor(() => expect(bridge.callsOf("plugin:speech|voices")).toHaveLength(1));
    await flush();
    expect(screen.queryByRole("button", { name: "Listen to the bubble" })).toBeNull();
  });
});

describe("the vocabulary dialog", () => {
  const save = (text: string, at: number) =>
    saveWord(
      {
        text,
        lookup: { ...LOOKUP, translation: `${text}-fr` },
        sentence: `I ${text} home.`,
        source: "en",
        target: "fr",
        series: "/lib/Dune",
        seriesTitle: "Dune",
        chapter: "Chapter 1",
        chapterIndex: 0,
        page: 4,
      },
      at,
    );

  it("reviews the cards due at opening with keys; Again sends one to the end; then all caught up", () => {
    save("walk", Date.now() - 2000);
    save("run", Date.now() - 1000);
    render(<VocabularyDialog onClose={vi.fn()} />);
    expect(screen.getByRole("tab", { name: "Review · 2" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByText("2 left")).toBeTruthy();
    const word = () => document.querySelector(".reader-learn-card .reader-learn-picked")?.textContent;
    expect(word()).toBe("walk");
    expect(document.querySelector(".reader-learn-sentence mark")?.textContent).toBe("walk");
    fireEvent.keyDown(document.activeElement!, { key: "1" });
    expect(screen.queryByText("Again")).toBeNull(); // grades wait for the answer
    fireEvent.keyDown(document.activeElement!, { key: " " });
    expect(screen.getByText("10 min · 1")).toBeTruthy();
    fireEvent.keyDown(document.activeElement!, { key: "1" });
    expect(word()).toBe("run");
    fireEvent.keyDown(document.activeElement!, { key: "Enter" });
    fireEvent.keyDown(document.activeElement!, { key: "3" });
    expect(word()).toBe("walk");
    fireEvent.click(screen.getByRole("button", { name: "Show answer" }));
    fireEvent.click(screen.getByRole("button", { name: /^Good/ }));
    expect(screen.getByText("All caught up")).toBeTruthy();
    expect(vocabulary().map((e) => [e.text, e.srs.reps, e.srs.lapses])).toEqual([
      ["run", 1, 0],
      ["walk", 1, 1],
    ]);
  });

  it("opens on Words with nothing due; searches, and deletes after asking", () => {
    save("walk", Date.now() + DAY);
    const entry = save("run", Date.now() + DAY);
    vocabulary();
    localStorage.setItem(
      "pagelin.learn.vocab",
      JSON.stringify(vocabulary().map((e) => ({ ...e, srs: { ...e.srs, due: Date.now() + DAY } }))),
    );
    render(<VocabularyDialog onClose={vi.fn()} />);
    expect(entry.text).toBe("run");
    expect(screen.getByRole("tab", { name: "Words" }).getAttribute("aria-selected")).toBe("true");
    const search = screen.getByRole("searchbox", { name: "Search words, translations or series" });
    fireEvent.change(search, { target: { value: " WALK-fr " } });
    expect(screen.getAllByRole("listitem").map((li) => li.textContent)).toEqual([expect.stringContaining("walk")]);
    fireEvent.change(search, { target: { value: "zzz" } });
    expect(screen.getByText("No word matches.")).toBeTruthy();
    fireEvent.change(search, { target: { value: "" } });
    const del = screen.getByRole("button", { name: "Delete run" });
    fireEvent.click(del);
    fireEvent.mouseLeave(del);
    fireEvent.click(screen.getByRole("button", { name: "Delete run" }));
    fireEvent.click(screen.getByRole("button", { name: "Delete run?" }));
    expect(vocabulary().map((e) => e.text)).toEqual(["walk"]);
    fireEvent.click(screen.getByRole("tab", { name: "Review" }));
    expect(screen.getByText(/^Next review in (24 h|1 d)\. Keep reading/)).toBeTruthy();
  });

  it("with no words says how to save some", () => {
    render(<VocabularyDialog onClose={vi.fn()} />);
    fireEvent.click(screen.getByRole("tab", { name: "Review" }));
    expect(screen.getByText("No words yet")).toBeTruthy();
  });
});

describe("the Plugins card", () => {
  it("turns Learn off and on and tells what waits", () => {
    saveWord({
      text: "run",
      lookup: LOOKUP,
      sentence: "",
      source: "en",
      target: "fr",
      series: "",
      seriesTitle: "",
      chapter: "",
      chapterIndex: null,
      page: null,
    });
    render(<LearnCard />);
    expect(screen.getByText("1 word saved · 1 to review. Press Learn in the reader, or L.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Turn off" }));
    expect(localStorage.getItem("pagelin.plugins.learn")).toBe("0");
    expect(screen.getByText("The reader's Learn button is hidden.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Turn on" }));
    expect(localStorage.getItem("pagelin.plugins.learn")).toBe("1");
    expect(screen.getByRole("button", { name: "Review 1" })).toBeTruthy();
  });
});

describe("voices", () => {
  const v = (name: string, lang: string) => ({ name, lang, default: false });

  it("picks Samantha for English, else the first, and tries each language with its sentence", () => {
    expect(automaticVoice([v("Alex", "en-US"), v("Samantha (Enhanced)", "en-US")], "en")?.name).toBe(
      "Samantha (Enhanced)",
    );
    expect(automaticVoice([v("Kyoko", "ja-JP")], "ja")?.name).toBe("Kyoko");
    expect(automaticVoice([], "ja")).toBeNull();
    expect([sampleSentence("pt-BR"), sampleSentence("es-MX"), sampleSentence("nl")]).toEqual([
      "Olá! É assim que eu soo.",
      "¡Hola! Así es como sueno.",
      "Nederlands",
    ]);
  });
});
