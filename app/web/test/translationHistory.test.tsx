// The saved-translations dialog: its rules (chapter labels, days, order, search), choosing a series,
// correcting and restoring a bubble, deleting a series, closing, and texts shown only as text.
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { HistoryChapter, HistorySeries, SavedPage } from "../src/api/translate";
import {
  chapterLabel,
  relativeDay,
  searchChapters,
  sortChapters,
  summaryLine,
} from "../src/translate/history/historyText";
import TranslationHistory from "../src/views/shared/history/TranslationHistory";
import { bridge, deferred, flush } from "./fakeBridge";

beforeEach(() => bridge.reset());

const page = (n: number, over: Partial<SavedPage> = {}): SavedPage => ({
  page: n,
  source: "en",
  target: "es",
  engine: "offline",
  terms: [],
  texts: ["Hello there", "!!", "Run"],
  out: ["Hola", "¡¡", "Corre"],
  edited: [],
  machine: ["Hola", "¡¡", "Corre"],
  at: 0,
  ...over,
});

const series = (name: string, pages = 3, over: Partial<HistorySeries> = {}): HistorySeries => ({
  series: `/lib/${name}`,
  title: name,
  pages,
  chapters: 1,
  bytes: 300,
  last: 0,
  targets: ["es"],
  ...over,
});

describe("rules", () => {
  it.each([
    ["", "Pages"],
    ["#x", "Pages"],
    ["Vol 1.cbz#Ch 2_/", "Vol 1 · Ch 2"],
    ["b/2#", "2"],
    ["b/10#", "10"],
    ["/lib/One/Extra.PDF", "Extra"],
    ["/lib/One/ch.1.cbt#", "ch.1.cbt"],
  ])("the chapter key %j is labelled %j", (key, label) => expect(chapterLabel(key)).toBe(label));

  const now = Date.UTC(2026, 5, 15, 12);
  const ago = (days: number) => Math.floor(now / 1000 - days * 86_400);
  it.each([
    [0, ""],
    [ago(0.2), "today"],
    [ago(1.5), "yesterday"],
    [ago(3), "3 days ago"],
    [ago(29.9), "29 days ago"],
    [ago(40), new Date(ago(40) * 1000).toLocaleDateString()],
  ])("a page saved at %i was saved %j", (at, text) => expect(relativeDay(at, now)).toBe(text));

  it("orders chapters by their numbers and pages by number then target, and searches both texts", () => {
    const chapters: HistoryChapter[] = [
      { chapter: "b/10#", pages: [page(0)] },
      { chapter: "b/2#", pages: [page(4, { target: "fr" }), page(1), page(4, { target: "de" })] },
    ];
    const sorted = sortChapters(chapters);
    expect(sorted.map((c) => c.chapter)).toEqual(["b/2#", "b/10#"]);
    expect(sorted[0].pages.map((p) => `${p.page}${p.target}`)).toEqual(["1es", "4de", "4fr"]);
    const found = searchChapters(sorted, "  CORRE ");
    expect(found.map((c) => c.pages.length)).toEqual([3, 1]);
    expect(searchChapters([{ chapter: "x", pages: [page(0, { texts: ["zz"], out: ["yy"] })] }], "hola")).toEqual([]);
  });

  it.each([
    [series("A", 1, { chapters: 1, bytes: 300 }), null, "1 pages in 1 chapter/volume · 1 KB"],
    [series("A", 9, { chapters: 2, bytes: 0 }), 1, "9 pages in 2 chapters/volumes · 1 KB · 1 matching page"],
    [series("A", 9, { chapters: 2, bytes: 5_000 }), 0, "9 pages in 2 chapters/volumes · 5 KB · 0 matching pages"],
  ])("the summary of %j with %j matching reads %j", (s, matching, text) => expect(summaryLine(s, matching)).toBe(text));
});

/** A back end holding `list`, each series' chapters in `detail`, and edits that apply `text` to the page. */
function backEnd(list: HistorySeries[], detail: Record<string, HistoryChapter[]>) {
  bridge
    .reply("translation_history_list", list)
    .on("translation_history_detail", (a) => detail[String(a.series)] ?? [])
    .on("edit_saved_translation", (a) => {
      const p = Object.values(detail)
        .flat()
        .find((c) => c.chapter === a.chapter)!
        .pages.find((x) => x.page === a.page)!;
      const i = Number(a.index);
      const out = [...p.out];
      out[i] = a.text === null ? p.machine[i] : String(a.text);
      const edited = a.text === null ? p.edited.filter((e) => e !== i) : [...new Set([...p.edited, i])];
      return { ...p, out, edited };
    })
    .reply("clear_translation_history", null);
}

function open(initialSeries = "") {
  const onClose = vi.fn();
  render(<TranslationHistory initialSeries={initialSeries} onClose={onClose} />);
  return { onClose, dialog: screen.getByRole("dialog", { name: "Saved translations" }) };
}

const seriesButton = (title: string) =>
  screen.getByText(title, { selector: ".pln-trh-series-title" }).closest("button")!;

describe("the dialog", () => {
  it("selects the series named with backslashes, shows its one chapter open and its cards", async () => {
    backEnd([series("Other"), series("Dr. Stone", 1, { last: Math.floor(Date.now() / 1000) })], {
      "/lib/Dr. Stone": [{ chapter: "/lib/Dr. Stone/Vol 1.cbz#Ch 2_/", pages: [page(0, { source: "", at: 1 })] }],
    });
    open("\\lib\\Dr. Stone");
    expect(await screen.findByText("Vol 1 · Ch 2")).toBeTruthy();
    expect(seriesButton("Dr. Stone").getAttribute("aria-current")).toBe("true");
    expect(seriesButton("Dr. Stone").textContent).toContain("1 page · Spanish · today");
    expect(bridge.callsOf("translation_history_detail").at(-1)!.args).toEqual({ series: "/lib/Dr. Stone" });
    expect(screen.getByText("1 pages in 1 chapter/volume · 1 KB")).toBeTruthy();
    const card = screen.getByText("Page 1").closest("article")!;
    // "!!" has no letter: not shown.
    expect(
      within(card)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Hola", "Corre"]);
    expect(within(card).getByText("Hello there").getAttribute("lang")).toBe("en");
  });

  it("corrects a bubble, marks it edited, takes it back with Undo, and reports the change on close", async () => {
    const chapter: HistoryChapter = { chapter: "c1", pages: [page(0, { source: "" })] };
    backEnd([series("One")], { "/lib/One": [chapter] });
    const { onClose } = open();
    fireEvent.click(await screen.findByRole("button", { name: "Hola" }));
    const box = screen.getByRole("textbox", { name: "Correct this translation" }) as HTMLTextAreaElement;
    expect(document.activeElement).toBe(box);
    expect([box.selectionStart, box.selectionEnd, box.rows]).toEqual([0, 4, 2]);
    fireEvent.change(box, { target: { value: "¡Hola, tú!" } });
    fireEvent.keyDown(box, { key: "Enter" });
    const fixed = await screen.findByRole("button", { name: "¡Hola, tú!" });
    expect(bridge.callsOf("edit_saved_translation")[0].args).toEqual({
      series: "/lib/One",
      chapter: "c1",
      page: 0,
      source: "en",
      target: "es",
      engine: "offline",
      index: 0,
      text: "¡Hola, tú!",
    });
    expect(fixed.title).toBe("Your correction — the translation said: “Hola”. Click to edit.");
    // The focus follows the corrected bubble once the save's answer has redrawn it.
    await waitFor(() => expect(document.activeElement).toBe(fixed));
    expect(screen.getByText("edited")).toBeTruthy();
    const undo = screen.getByRole("button", { name: "Undo" });
    expect(undo.title).toBe("Back to “Hola”");

    fireEvent.click(undo);
    const restored = await screen.findByRole("button", { name: "Hola" });
    expect(restored.title).toBe("Click to correct this translation");
    await waitFor(() => expect(document.activeElement).toBe(restored));
    expect(bridge.callsOf("edit_saved_translation")[1].args?.text).toBeNull();
    expect(screen.queryByText("edited")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledWith({ changed: true });
  });

  it("keeps the editor and its text when a save fails, and Escape there cancels without closing", async () => {
    backEnd([series("One")], { "/lib/One": [{ chapter: "c1", pages: [page(0)] }] });
    bridge.fail("edit_saved_translation", "that page isn't saved any more");
    const { onClose } = open();
    fireEvent.click(await screen.findByRole("button", { name: "Corre" }));
    const box = screen.getByRole("textbox", { name: "Correct this translation" });
    const save = screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;
    fireEvent.change(box, { target: { value: "   " } });
    expect(save.disabled).toBe(true);
    fireEvent.keyDown(box, { key: "Enter" });
    fireEvent.change(box, { target: { value: "Huye" } });
    fireEvent.click(save);
    expect((await screen.findByRole("alert")).textContent).toBe("that page isn't saved any more");
    expect(bridge.callsOf("edit_saved_translation")).toHaveLength(1);
    expect((screen.getByRole("textbox", { name: "Correct this translation" }) as HTMLTextAreaElement).value).toBe(
      "Huye",
    );

    fireEvent.keyDown(box, { key: "Escape" });
    expect(screen.queryByRole("textbox", { name: "Correct this translation" })).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(screen.getByRole("button", { name: "Corre" }), { key: "Escape" });
    expect(onClose).toHaveBeenCalledWith({ changed: false });
  });

  it("searches the series, counting the matching pages and saying when nothing matches", async () => {
    backEnd([series("One", 2, { chapters: 2 })], {
      "/lib/One": [
        { chapter: "b/10#", pages: [page(0, { out: ["Adiós", "", "Vete"] })] },
        { chapter: "b/2#", pages: [page(0), page(1, { texts: ["Other"], out: ["Otro"] })] },
      ],
    });
    open();
    const rows = await screen.findAllByRole("button", { expanded: false });
    expect(rows.map((r) => r.textContent)).toEqual(["▸22 pages", "▸101 page"]);
    const search = screen.getByRole("searchbox", { name: "Search the saved translations" });
    fireEvent.change(search, { target: { value: " hola " } });
    expect(await screen.findByText("2 pages in 2 chapters/volumes · 1 KB · 1 matching page")).toBeTruthy();
    expect(screen.getAllByText(/^Page /).map((p) => p.textContent)).toEqual(["Page 1"]);
    fireEvent.change(search, { target: { value: "Zzz " } });
    expect(await screen.findByText("Nothing matches “Zzz”.")).toBeTruthy();
  });

  it("deletes the chosen series after the confirmation and selects the next; a refusal shows its sentence", async () => {
    backEnd([series("One", 7), series("Two")], { "/lib/Two": [{ chapter: "", pages: [page(2)] }] });
    open();
    fireEvent.click(await screen.findByRole("button", { name: "Delete…" }));
    fireEvent.click(screen.getByRole("button", { name: "Keep" }));
    fireEvent.click(screen.getByRole("button", { name: "Delete…" }));
    fireEvent.click(screen.getByRole("button", { name: "Delete 7 pages" }));
    expect(await screen.findByText("Pages")).toBeTruthy();
    expect(bridge.callsOf("clear_translation_history")[0].args).toEqual({ series: "/lib/One" });
    expect(screen.queryByText("One", { selector: ".pln-trh-series-title" })).toBeNull();
    expect(seriesButton("Two").getAttribute("aria-current")).toBe("true");

    bridge.fail("clear_translation_history", "Permission denied");
    fireEvent.click(screen.getByRole("button", { name: "Delete…" }));
    fireEvent.click(screen.getByRole("button", { name: "Delete 3 pages" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Permission denied");
    expect(seriesButton("Two")).toBeTruthy();
  });

  it("drops the chapters of a series no longer chosen", async () => {
    const slow = deferred<HistoryChapter[]>();
    backEnd([series("One"), series("Two")], {});
    bridge.on("translation_history_detail", (a) =>
      a.series === "/lib/One" ? slow.promise : [{ chapter: "two#", pages: [page(0)] }],
    );
    open();
    fireEvent.click(await screen.findByText("Two", { selector: ".pln-trh-series-title" }));
    expect(await screen.findByText("two")).toBeTruthy();
    slow.resolve([{ chapter: "one#", pages: [page(0)] }]);
    await act(() => flush());
    expect(screen.queryByText("one")).toBeNull();
  });

  it("shows a failed listing on the error line and keeps Loading…", async () => {
    bridge.fail("translation_history_list", "The history can't be read.");
    open();
    expect((await screen.findByRole("alert")).textContent).toBe("The history can't be read.");
    expect(screen.getByText("Loading…")).toBeTruthy();
  });

  it("shows markup in saved texts as text", async () => {
    const evil = '<img src=x onerror="window.__hit=1">';
    backEnd([series(evil)], {
      [`/lib/${evil}`]: [{ chapter: `${evil}#`, pages: [page(0, { texts: [evil], out: [evil] })] }],
    });
    const { dialog } = open();
    expect(await within(dialog).findByRole("button", { name: evil })).toBeTruthy();
    expect(dialog.querySelector("img")).toBeNull();
    expect(within(dialog).getAllByText(evil).length).toBeGreaterThanOrEqual(3);
  });

  it("closes on a press of the backdrop, not of the panel, and keeps keys from what lies behind", async () => {
    backEnd([], {});
    const behind = vi.fn();
    window.addEventListener("keydown", behind);
    const { onClose, dialog } = open();
    await screen.findByText("Nothing saved yet. Pages you translate in the reader show up here.");
    fireEvent.keyDown(dialog, { key: "1" });
    fireEvent.keyDown(document.body, { key: "2" });
    fireEvent.mouseDown(dialog);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(dialog.parentElement!);
    expect(onClose).toHaveBeenCalledWith({ changed: false });
    window.removeEventListener("keydown", behind);
    expect(behind).not.toHaveBeenCalled();
  });

  it("closes on Escape when the focus fell out of the panel", async () => {
    backEnd([], {});
    const { onClose } = open();
    await screen.findByText(/Nothing saved yet/);
    (document.activeElement as HTMLElement | null)?.blur();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(onClose).toHaveBeenCalledWith({ changed: false });
  });
});
