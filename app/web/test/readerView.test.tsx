import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useSyncExternalStore } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ReaderContext } from "../src/reader/useReaderController";
import type { ReaderOverlay, ReaderOverlayProps } from "../src/reader/overlays";
import type { VolumeOption } from "../src/reader/types";
import { flipAction, visiblePages } from "../src/views/reader/BookView";
import { chapterNames, neighbourLabel } from "../src/reader/labels";
import ReaderView from "../src/views/reader/ReaderView";
import { scripted, settle, type Script } from "./readerScript";
import { bridge } from "./fakeBridge";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

async function mount(script: Script, volumes: VolumeOption[] = [], overlays: ReaderOverlay[] = []) {
  const env = scripted(script);
  const notices: string[] = [];
  env.ctl.sync(env.inputs({ volumeOptions: volumes }));
  function Host() {
    const state = useSyncExternalStore(env.ctl.subscribe, env.ctl.getState);
    return (
      <ReaderContext.Provider
        value={{ ctl: env.ctl, state, series: env.series, volumes, notify: (m) => notices.push(m), overlays }}
      >
        <ReaderView />
      </ReaderContext.Provider>
    );
  }
  render(<Host />);
  await act(settle);
  return { env, notices };
}

const reader = () => document.querySelector(".pln-reader")!;

describe("reader view", () => {
  it.each([
    [null, true],
    ["1", true],
    ["0", false],
  ])("shows the Together button with the plugin's switch at %s: %s", async (flag, shown) => {
    if (flag !== null) localStorage.setItem("pagelin.plugins.readtogether", flag);
    await mount({ pages: [2] });
    expect(!!screen.queryByRole("button", { name: "Together" })).toBe(shown);
  });

  it("labels the page, the chapter and the neighbour chapters", async () => {
    await mount({
      pages: [3, 4, 2],
      resume: { chapterIndex: 1, pageIndex: 1 },
    });
    expect(screen.getByRole("img").getAttribute("alt")).toBe("Series — Chapter 2 — Page 2 / 4");
    expect(screen.getByRole("slider", { name: "Seek page" }).getAttribute("aria-valuenow")).toBe("2");
    expect(screen.getByTitle("Previous chapter — Chapter 1")).toBeTruthy();
    expect(screen.getByTitle("Next chapter — Chapter 3")).toBeTruthy();
    expect(document.querySelector(".pln-page-counter")?.textContent).toBe("2 / 4");
  });

  it("opened on a chapter without pages: names it, selects it, says why once, and moves on past it", async () => {
    const { env } = await mount({
      pages: [3, 0, 2],
      failing: { 1: "No readable pages found in Chapter 2" },
      resume: { chapterIndex: 1, pageIndex: 0 },
    });
    expect(document.querySelector(".pln-reader-chapter")?.textContent).toBe("Chapter 2");
    expect(screen.getByRole("button", { name: "Chapter" }).textContent).toContain("Chapter 2");
    expect(screen.getByRole("alert").textContent).toBe("Chapter 2 — Can't be read: the file is damaged or cut short.");
    expect(document.querySelector(".pln-page-placeholder")).toBeNull();
    expect(screen.getByRole("slider", { name: "Seek page" }).getAttribute("aria-valuenow")).toBe("0");
    fireEvent.click(screen.getByTitle("Next chapter — Chapter 3"));
    await act(settle);
    expect(env.shown).toEqual([2, 0]);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(document.querySelector(".pln-reader-chapter")?.textContent).toBe("Chapter 3");
  });

  it("draws the features' layers over the pages with the page shown, and follows the turns", async () => {
    const Layer = ({ position, series, barsShown }: ReaderOverlayProps) => (
      <div className="pln-test-layer">
        {series?.title} {position ? `${position.chapter}:${position.page}` : "none"} {barsShown ? "bars" : "clear"}
      </div>
    );
    await mount({ pages: [3, 4] }, [], [{ id: "layer", Layer }]);
    const layer = () => document.querySelector(".pln-reader-area > .pln-test-layer")?.textContent;
    expect(layer()).toBe("Series 0:0 clear");
    fireEvent.click(screen.getByRole("button", { name: "Next page" }));
    await act(settle);
    expect(layer()).toBe("Series 0:1 clear");
  });

  it.each<{ at: number; labels: Record<number, string>; prev: string | null; next: string | null }>([
    { at: 0, labels: {}, prev: null, next: "Chapter 2 ›" },
    { at: 1, labels: {}, prev: "‹ Chapter 1", next: null },
    { at: 1, labels: { 0: "", 2: "" }, prev: "‹ Previous chapter", next: "Next chapter ›" },
  ])("the chapter steps on chapter index $at read $prev and $next", async ({ at, labels, prev, next }) => {
    const pages = Object.keys(labels).length ? [3, 3, 3] : [3, 3];
    await mount({ pages, labels, resume: { chapterIndex: at, pageIndex: 0 } });
    const steps = [...document.querySelectorAll<HTMLButtonElement>(".pln-neighbour")];
    const shown = (b: HTMLButtonElement) => (b.disabled || b.style.visibility === "hidden" ? null : b.textContent);
    expect(steps.map(shown)).toEqual([prev, next]);
    // A step with nowhere to go is not drawn, and never reads as a chapter-less "Ch".
    for (const b of steps) {
      expect(b.textContent).not.toMatch(/^‹ Ch$|^Ch ›$/);
      if (b.disabled) expect(b.style.visibility).toBe("hidden");
    }
    if (prev === null) expect((screen.getByTitle("No previous chapter") as HTMLButtonElement).disabled).toBe(true);
  });

  it.each([
    ["Vol 2 · Chapter 9", "Chapter 9"],
    ["Vol. 2 · Chapter 9", "Vol. 2 · Chapter 9"],
    ["vol 3 ·   Extra", "Extra"],
    ["Volume 2", "Volume 2"],
    ["Chapter 4 · part", "Chapter 4 · part"],
  ])("a neighbour labelled %j shows %j", (label, want) => {
    expect(neighbourLabel(label)).toBe(want);
  });

  it("names file-named chapters as the series view does, in the title, the selector and the steps", async () => {
    await mount({
      pages: [3, 4, 2],
      labels: { 0: "Paper Lanterns - Chapter 1.cbz", 1: "Paper Lanterns - Chapter 2.cbz", 2: "Omake.cbz" },
      numbers: { 0: 1, 1: 2, 2: null },
    });
    expect(document.querySelector(".pln-reader-chapter")?.textContent).toBe("CH.01");
    expect(screen.getByRole("img").getAttribute("alt")).toBe("Series — CH.01 — Page 1 / 3");
    expect(screen.getByRole("button", { name: "Chapter" }).textContent).toContain("CH.01");
    expect(screen.getByTitle("Next chapter — CH.02")).toBeTruthy();
    expect(document.body.textContent).not.toContain("Paper Lanterns - Chapter");
  });

  it.each<[string, { label: string; number?: number | null }[], boolean, string[]]>([
    [
      "numbered files",
      [
        { label: "A - Chapter 1.cbz", number: 1 },
        { label: "A - 10.5.cbz", number: 10.5 },
      ],
      false,
      ["CH.01", "CH.10.5"],
    ],
    [
      "whole volumes",
      [
        { label: "A v01.cbz", number: 1 },
        { label: "A v02.cbz", number: 2 },
      ],
      true,
      ["VOL.01", "VOL.02"],
    ],
    [
      "a repeated number",
      [
        { label: "Ch 3.cbz", number: 3 },
        { label: "Ch 3 (fixed).cbz", number: 3 },
      ],
      false,
      ["CH.03", "CH.03 (2)"],
    ],
    ["inside a volume archive", [{ label: "Vol 1 · Ch. 3", number: 3 }], false, ["Vol 1 · Ch. 3"]],
    [
      "no number",
      [{ label: "Omake.cbz", number: null }, { label: "Extras" }, { label: ".cbz" }],
      false,
      ["Omake", "Extras", ".cbz"],
    ],
  ])("chapter names: %s", (_what, list, wholeVolumes, want) => {
    const names = chapterNames(
      list.map((c, index) => ({ index, page_count: 1, ...c })),
      wholeVolumes,
    );
    expect([...names.values()]).toEqual(want);
  });

  it("opens the bars on a click and closes them 3.5 s later, unless the settings panel is open", async () => {
    await mount({ pages: [3] });
    const box = document.querySelector(".pln-page-box")!;
    fireEvent.click(box, { detail: 1 });
    act(() => void vi.advanceTimersByTime(230));
    expect(reader().classList.contains("pln-bars-open")).toBe(true);
    act(() => void vi.advanceTimersByTime(3500));
    expect(reader().classList.contains("pln-bars-open")).toBe(false);

    fireEvent.click(box, { detail: 1 });
    act(() => void vi.advanceTimersByTime(230));
    fireEvent.click(screen.getByRole("button", { name: "Reader settings" }));
    act(() => void vi.advanceTimersByTime(10_000));
    expect(reader().classList.contains("pln-bars-open")).toBe(true);
    // Escape closes the panel only; the reader stays.
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Reader settings" })).toBeNull();
    act(() => void vi.advanceTimersByTime(3500));
    expect(reader().classList.contains("pln-bars-open")).toBe(false);
  });

  it("a panel opened from a bar shown only under the pointer keeps the bars, and goes when they hide", async () => {
    await mount({ pages: [3] });
    expect(reader().classList.contains("pln-bars-open")).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Reader settings" }));
    expect(reader().classList.contains("pln-bars-open")).toBe(true);
    act(() => void vi.advanceTimersByTime(10_000));
    expect(screen.getByRole("dialog", { name: "Reader settings" })).toBeTruthy();
    fireEvent.click(document.querySelector(".pln-page-box")!, { detail: 1 });
    act(() => void vi.advanceTimersByTime(230));
    expect(reader().classList.contains("pln-bars-open")).toBe(false);
    expect(screen.queryByRole("dialog", { name: "Reader settings" })).toBeNull();
  });

  it("a double-click zooms instead of toggling the bars", async () => {
    await mount({ pages: [3] });
    const box = document.querySelector(".pln-page-box")!;
    fireEvent.click(box, { detail: 1 });
    fireEvent.click(box, { detail: 2 });
    fireEvent.doubleClick(box);
    act(() => void vi.advanceTimersByTime(500));
    expect(reader().classList.contains("pln-bars-open")).toBe(false);
    expect((document.querySelector(".pln-zoom-layer") as HTMLElement).style.transform).toContain("scale(2.5)");
  });

  it("the long strip lists its own shortcuts and has no page buttons", async () => {
    localStorage.setItem("pagelin.reader.mode", "webtoon");
    await mount({ pages: [5] });
    expect(screen.queryByRole("button", { name: "Next page" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Learn" })).toBeNull();
    fireEvent.keyDown(window, { key: "?" });
    expect(screen.getByText("Previous / next chapter")).toBeTruthy();
    expect(screen.queryByText("Turn the page")).toBeNull();
    expect(document.querySelectorAll(".pln-strip-img").length).toBe(5);
  });

  it("the Translate menu closes as it opens the series' notes or its saved translations; T has its shortcut row", async () => {
    vi.useRealTimers();
    bridge.reply("translation_history_list", []).reply("translation_context", { summary: "", memory: [] });
    await mount({ pages: [4] });
    fireEvent.keyDown(window, { key: "?" });
    const shortcuts = screen.getByRole("dialog", { name: "Keyboard shortcuts" });
    expect(within(shortcuts).getByText("Translate").previousElementSibling?.textContent).toBe("T");
    // The controller is our own icon: a desktop without an emoji font draws 🎮 as an empty box.
    const pad = within(shortcuts).getByText("With a controller").previousElementSibling!;
    expect([pad.querySelector("kbd svg") !== null, pad.textContent]).toEqual([true, "AB"]);
    const open = async (name: string, dialog: string) => {
      fireEvent.click(screen.getByRole("button", { name: "Translate menu" }));
      fireEvent.click(screen.getByRole("button", { name }));
      expect(screen.queryByRole("dialog", { name: "Translate menu" })).toBeNull();
      return screen.findByRole("dialog", { name: dialog });
    };
    fireEvent.keyDown(await open("Saved", "Saved translations"), { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Saved translations" })).toBeNull();
    const notes = await open("Notes", "This series' translation");
    expect(notes.textContent).toContain("With a local model (Settings → Translate)");
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    expect(screen.queryByRole("dialog", { name: "This series' translation" })).toBeNull();
  });

  it("Learn: L switches it and names its row; book mode shows the button waiting; the long strip has none", async () => {
    vi.useRealTimers();
    bridge.reply("ocr_page", []);
    await mount({ pages: [4] });
    const button = screen.getByRole("button", { name: "Learn" });
    expect(button.title).toBe("Look up the words in the speech bubbles (L)");
    fireEvent.keyDown(window, { key: "l" });
    expect(button.getAttribute("aria-pressed")).toBe("true");
    expect(button.title).toBe("Click a speech bubble to look up its words — click here to stop (L)");
    fireEvent.keyDown(window, { key: "?" });
    const shortcuts = screen.getByRole("dialog", { name: "Keyboard shortcuts" });
    expect(within(shortcuts).getByText("Learn").previousElementSibling?.textContent).toBe("L");
    fireEvent.keyDown(window, { key: "l" });
    expect(localStorage.getItem("pagelin.learn.on")).toBe("0");
  });

  it("book mode needs two pages: turning it on switches the layout, another layout turns it off", async () => {
    const { env, notices } = await mount({ pages: [4] });
    fireEvent.click(screen.getByRole("button", { name: "Reader settings" }));
    // jsdom has no layout for the flip book: switch the layout rule only.
    env.ctl.viewChoices!.setBook(true);
    await act(settle);
    expect(env.ctl.getState().readerMode).toBe("double");
    expect(localStorage.getItem("pagelin.reader.bookAnim")).toBe("1");
    const learn = screen.getByRole("button", { name: "Learn" }) as HTMLButtonElement;
    const hint = "Learn works in single and double page mode — turn book mode off in Reader settings.";
    expect([learn.getAttribute("aria-disabled"), learn.title]).toEqual(["true", hint]);
    // Greyed, yet a press says why rather than nothing.
    fireEvent.click(learn);
    expect(notices.at(-1)).toBe(hint);
    expect(localStorage.getItem("pagelin.learn.on")).not.toBe("1");
    act(() => env.ctl.viewChoices!.chooseLayout("single"));
    expect(localStorage.getItem("pagelin.reader.bookAnim")).toBe("0");
    expect(notices).toEqual([
      "Switched to two pages — book mode shows a two-page spread.",
      hint,
      "Book mode turned off — it only works with the two-page layout.",
    ]);
  });

  it("counts a volume's pages across its chapters, with a tick per chapter start", async () => {
    await mount({ pages: [3, 4, 5, 2], resume: { chapterIndex: 1, pageIndex: 2 } }, [
      { n: 1, startIndex: 0 },
      { n: 2, startIndex: 3 },
    ]);
    const slider = screen.getByRole("slider", { name: "Seek page in volume" });
    expect(slider.getAttribute("aria-valuenow")).toBe("6");
    expect(slider.getAttribute("aria-valuemax")).toBe("12");
    expect(document.querySelectorAll(".pln-scrubber-tick").length).toBe(2);
    expect(screen.getByTitle("Next volume — VOL.02")).toBeTruthy();
    expect((screen.getByTitle("No previous volume") as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("book navigator", () => {
  it.each([
    ["next inside the book flips", "next", 2, 8, true, "flip"],
    ["next on the last spread opens the next chapter", "next", 6, 8, true, "chapter"],
    ["next on the last single page opens the next chapter", "next", 7, 8, false, "chapter"],
    ["next on the second-to-last single page flips", "next", 6, 8, false, "flip"],
    ["prev at the first page opens the previous chapter", "prev", 0, 8, true, "chapter"],
    ["prev on the first spread opens the previous chapter", "prev", 1, 8, true, "chapter"],
    ["prev on the second single page flips", "prev", 1, 8, false, "flip"],
    ["prev elsewhere flips", "prev", 3, 8, true, "flip"],
  ] as const)("%s", (_n, dir, index, count, spread, want) => {
    expect(flipAction(dir, index, count, spread)).toBe(want);
  });

  it.each([
    [3, 8, true, [2, 3]],
    [6, 7, true, [6]],
    [5, 8, false, [5]],
  ])("at %s of %s (spread %s) the visible pages are %j", (cur, count, spread, want) => {
    expect(visiblePages(cur, count, spread)).toEqual(want);
  });
});

describe("the remote control's reader state", () => {
  it("is closed without a page, and names the second page only within the chapter", async () => {
    localStorage.setItem("pagelin.reader.mode", "double");
    const env = scripted({ pages: [3, 2], resume: { chapterIndex: 0, pageIndex: 1 } });
    env.ctl.sync(env.inputs());
    await settle();
    const { readerRemoteState } = await import("../src/reader/remoteState");
    expect(readerRemoteState(env.ctl.getState(), false, env.series, [], false, [])).toEqual({
      open: false,
      recent: [],
    });
    const open = readerRemoteState(env.ctl.getState(), true, env.series, [{ n: 1, startIndex: 0 }], true, []);
    expect(open).toMatchObject({
      open: true,
      chapter: 0,
      page: 1,
      page2: 2,
      totalPages: 3,
      volume: 1,
      mode: "double",
      book: true,
    });
    env.ctl.setReadingMode("webtoon");
    expect(readerRemoteState(env.ctl.getState(), true, env.series, [], true, [])).toMatchObject({
      book: false,
      page2: null,
    });
  });
});
