// The series notes dialog over the real translator members and a fake bridge: the glossary's rules, the
// context loaded once and saved, reading the translated chapters into the notes, forgetting them.
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { seriesNotes } from "../src/translate/notes/seriesNotes";
import SeriesNotesDialog from "../src/views/reader/notes/SeriesNotesDialog";
import { GLOSSARY_CHANGED, addGlossaryTerm, readGlossary, removeGlossaryTerm } from "../src/translate/requests";
import type { EngineSetting } from "../src/translate/settings";
import { useWindowEvent } from "../src/transport/windowEvents";
import { bridge, deferred } from "./fakeBridge";

const SERIES = "/lib/Blue Harbor";
const LLM: EngineSetting = { kind: "llm", url: "http://127.0.0.1:5", model: "gemma" };
const stored = () => JSON.parse(localStorage.getItem("pagelin.translate.glossary") ?? "{}");

const context = (over: Record<string, unknown> = {}) => ({
  summary: "Two sisters run a harbour.",
  characters: [{ name: "Mina", gender: "female", notes: "the elder" }],
  notes: "Keep honorifics.",
  memory: [{}, {}, {}],
  learned: [],
  suggestions: [
    { from: "Shoya", to: "Shoya", note: "a name" },
    { from: "kun", to: "-kun", note: "" },
  ],
  resolved: [],
  ...over,
});

function mount(engine: EngineSetting = LLM) {
  const retranslate = vi.fn();
  const onClose = vi.fn();
  function Host() {
    const [glossary, setGlossary] = useState(() => readGlossary(SERIES));
    useWindowEvent(GLOSSARY_CHANGED, () => setGlossary(readGlossary(SERIES)));
    const t = { engine, source: "en", target: "es", glossary, ...seriesNotes(SERIES, engine, glossary, retranslate) };
    return <SeriesNotesDialog title="Blue Harbor" translator={t} onClose={onClose} />;
  }
  render(<Host />);
  return { retranslate, onClose };
}

beforeEach(() => {
  bridge.reset();
  bridge
    .reply("translation_context", context())
    .reply("save_translation_context", null)
    .reply("resolve_translation_suggestion", null)
    .reply("clear_translation_context", null);
});

describe("the glossary", () => {
  it("adds trimmed terms, replaces one equal but for case at the end, and removes the entry once empty", () => {
    addGlossaryTerm(SERIES, "  Light ", " Light ");
    addGlossaryTerm(SERIES, "Ryuk", "");
    addGlossaryTerm(SERIES, "   ", "nothing");
    addGlossaryTerm("", "Orphan", "x");
    addGlossaryTerm(SERIES, "LIGHT", "Raito");
    expect(stored()).toEqual({
      [SERIES]: [
        { from: "Ryuk", to: "" },
        { from: "LIGHT", to: "Raito" },
      ],
    });
    removeGlossaryTerm(SERIES, "ryuk"); // exact text only
    expect(readGlossary(SERIES)).toHaveLength(2);
    removeGlossaryTerm(SERIES, "Ryuk");
    removeGlossaryTerm(SERIES, "LIGHT");
    expect(stored()).toEqual({});
  });

  it("in the dialog: adds with the button or Enter, shows an empty rendering as kept as is, removes by its button", async () => {
    mount({ ...LLM, kind: "offline" });
    const [term, rendering] = [screen.getByLabelText("Term"), screen.getByLabelText("Rendering")];
    expect(term.getAttribute("placeholder")).toBe("English (a name, a place…)");
    expect(rendering.getAttribute("placeholder")).toBe("Spanish — empty: kept as is");
    expect((screen.getByRole("button", { name: "Add" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(term, { target: { value: "Mina" } });
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    fireEvent.change(term, { target: { value: "<b>Port</b>" } });
    fireEvent.change(rendering, { target: { value: "Puerto" } });
    fireEvent.keyDown(rendering, { key: "Enter" });
    expect((term as HTMLInputElement).value).toBe("");
    expect(screen.getByText("kept as is")).toBeTruthy();
    expect(screen.getByText("<b>Port</b>")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Remove Mina from the glossary" }));
    expect(readGlossary(SERIES)).toEqual([{ from: "<b>Port</b>", to: "Puerto" }]);
    // Another engine keeps only the glossary, yet the context is loaded once all the same.
    expect(screen.getByText(/With a local model \(Settings → Translate\)/)).toBeTruthy();
    await waitFor(() =>
      expect(bridge.callsOf("translation_context")).toEqual([{ cmd: "translation_context", args: { series: SERIES } }]),
    );
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
  });
});

describe("the series context", () => {
  it("shows what it remembers, and a suggestion named as itself enters the glossary kept as is", async () => {
    mount();
    expect(await screen.findByText("Remembers 3 translated pages of this series.")).toBeTruthy();
    expect(
      (screen.getByPlaceholderText("A few sentences: who's who, what has happened…") as HTMLTextAreaElement).value,
    ).toBe("Two sisters run a harbour.");
    fireEvent.click(screen.getAllByRole("button", { name: "Add" })[1]);
    expect(readGlossary(SERIES)).toEqual([{ from: "Shoya", to: "" }]);
    await waitFor(() =>
      expect(bridge.callsOf("resolve_translation_suggestion")[0].args).toEqual({ series: SERIES, from: "Shoya" }),
    );
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    await waitFor(() => expect(screen.queryByText("Suggested for the glossary")).toBeNull());
    expect(readGlossary(SERIES)).toHaveLength(1);
  });

  it.each([
    [1, "Read 1 chapter into the notes."],
    [2, "Read 2 chapters into the notes."],
    [0, "Already up to date."],
  ])("Update from what I've read: saves first, reads %i, shows what it reloaded", async (n, text) => {
    const order: string[] = [];
    bridge
      .on("save_translation_context", (a) => void order.push(`save ${a.summary}`))
      .on(
        "learn_translation_context",
        (a) => (order.push("learn"), expect(a).toMatchObject({ llm: { model: "gemma" } }), n),
      )
      .on(
        "translation_context",
        () => (order.push("load"), context({ summary: order.length > 2 ? "Read." : "Before." })),
      );
    const { retranslate } = mount();
    const story = await screen.findByDisplayValue("Before.");
    fireEvent.change(story, { target: { value: "Mine." } });
    fireEvent.click(screen.getByRole("button", { name: "Update from what I've read" }));
    expect(await screen.findByText(text)).toBeTruthy();
    expect(order).toEqual(["load", "save Mine.", "learn", "load"]);
    expect(screen.getByDisplayValue("Read.")).toBeTruthy();
    expect(retranslate).not.toHaveBeenCalled();
  });

  it.each([
    ["llmOffline", "LM Studio isn't answering."],
    ["llmError: 500 Internal Server Error boom", "llmError: 500 Internal Server Error boom"],
  ])("a reading that fails with %s says %s", async (error, shown) => {
    bridge.fail("learn_translation_context", error);
    mount();
    fireEvent.click(await screen.findByRole("button", { name: "Update from what I've read" }));
    expect((await screen.findByRole("alert")).textContent).toBe(shown);
    expect(screen.getByRole("button", { name: "Update from what I've read" })).toBeTruthy();
  });

  it("forgets after its confirmation: nothing remembered, no suggestions", async () => {
    mount();
    fireEvent.click(await screen.findByRole("button", { name: "Forget the notes" }));
    expect(screen.queryByRole("button", { name: "Update from what I've read" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "No" }));
    fireEvent.click(screen.getByRole("button", { name: "Forget the notes" }));
    fireEvent.click(screen.getByRole("button", { name: "Forget" }));
    expect(await screen.findByText("No pages translated yet.")).toBeTruthy();
    expect(screen.queryByText("Suggested for the glossary")).toBeNull();
    expect(bridge.callsOf("clear_translation_context")[0].args).toEqual({ series: SERIES });
  });

  it("Save & retranslate saves the edits and translates the pages in view again; a refusal keeps it open", async () => {
    const save = deferred<unknown>();
    bridge.on("save_translation_context", () => save.promise);
    const { retranslate, onClose } = mount();
    fireEvent.change(await screen.findByPlaceholderText("Name"), { target: { value: "Mina Kato" } });
    fireEvent.click(screen.getByRole("button", { name: "+ Add character" }));
    fireEvent.click(screen.getByRole("button", { name: "Save & retranslate" }));
    expect((screen.getByRole("button", { name: "Saving…" }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => save.reject("no data folder"));
    expect((await screen.findByRole("alert")).textContent).toBe("no data folder");
    expect(onClose).not.toHaveBeenCalled();
    expect(bridge.callsOf("save_translation_context")[0].args).toEqual({
      series: SERIES,
      summary: "Two sisters run a harbour.",
      characters: [
        { name: "Mina Kato", gender: "female", notes: "the elder" },
        { name: "", gender: "", notes: "" },
      ],
      notes: "Keep honorifics.",
    });
    bridge.reply("save_translation_context", null);
    fireEvent.click(screen.getByRole("button", { name: "Save & retranslate" }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(retranslate).toHaveBeenCalledTimes(1);
  });

  it("notes of 100 KB load as they are; a context that fails to load says why in place of it", async () => {
    const long = "honorifics ".repeat(10_000);
    bridge.reply("translation_context", context({ notes: long }));
    mount();
    await screen.findByText("Remembers 3 translated pages of this series.");
    const area = screen.getByPlaceholderText(/Keep honorifics/) as HTMLTextAreaElement;
    expect(area.value === long).toBe(true);
    cleanup();
    bridge.fail("translation_context", "Translation needs the desktop app.");
    mount();
    expect((await screen.findByRole("alert")).textContent).toBe("Translation needs the desktop app.");
    expect((screen.getByRole("button", { name: "Save & retranslate" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("closes on Escape and on a press of the backdrop, and keeps other keys from the reader behind", async () => {
    const behind = vi.fn();
    window.addEventListener("keydown", behind);
    const { onClose } = mount();
    await screen.findByText("Remembers 3 translated pages of this series.");
    fireEvent.keyDown(screen.getByLabelText("Term"), { key: "ArrowRight" });
    expect(behind).not.toHaveBeenCalled();
    fireEvent.keyDown(screen.getByLabelText("Term"), { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.mouseDown(document.querySelector(".pln-modal-backdrop")!);
    expect(onClose).toHaveBeenCalledTimes(2);
    window.removeEventListener("keydown", behind);
  });
});
