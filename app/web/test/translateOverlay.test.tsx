// The reader's translation on a fake bridge: which pages are asked and how, read-ahead, re-asking on a
// changed glossary or engine, forcing only the pages on screen, and where each engine error goes.
import { act, renderHook, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { TRANSLATE_KEYS } from "../src/store/keys";
import { updateTranslateSettings } from "../src/translate/settings";
import { pictureIn } from "../src/reader/imagePlace";
import { pageOf, useTranslateOverlay, type OverlayInput } from "../src/translate/overlay/useTranslateOverlay";
import { bridge, deferred, flush } from "./fakeBridge";

/** The path as the back end writes it: UTF-8 in unpadded base64url. */
const b64url = (text: string) =>
  btoa(String.fromCharCode(...new TextEncoder().encode(text)))
    .replace(/\+/g, "-")
    .replace(/\//g, "_")
    .replace(/=+$/, "");
const page = (pg: number, c = 0, p = "/lib/One Piece") => `reader://localhost/?p=${b64url(p)}&c=${c}&pg=${pg}&tp=1`;

const bubbleFor = (pg: number) => ({ text: `page ${pg}`, original: "x", x: 0.1, y: 0.1, w: 0.2, h: 0.1 });

function script(fail: Record<number, string> = {}) {
  bridge.reply("offline_mt_status", { status: "installed", bytes: 0, stored: 0 });
  bridge.reply("offline_mt_languages", []);
  bridge.on("translate_page", (a) => {
    const pg = a.pageIndex as number;
    if (fail[pg]) return Promise.reject(fail[pg]);
    return [bubbleFor(pg)];
  });
}

const asked = () => bridge.callsOf("translate_page").map((c) => c.args!);

function mount(input: Partial<OverlayInput> = {}) {
  const props: OverlayInput = { pages: [page(3)], rtl: true, allowed: true, series: "/lib/One Piece", ...input };
  return renderHook((p: OverlayInput) => useTranslateOverlay(p), { initialProps: props });
}

beforeEach(() => {
  bridge.reset();
  localStorage.setItem(TRANSLATE_KEYS.on, "1");
});

describe("page URLs", () => {
  it.each([
    [page(4, 2), { path: "/lib/One Piece", chapterIndex: 2, pageIndex: 4 }],
    [page(0, 0, "D:\\Manga\\Ünïcode ✓"), { path: "D:\\Manga\\Ünïcode ✓", chapterIndex: 0, pageIndex: 0 }],
    [`reader://localhost/?p=${b64url("/a")}&c=x&pg=1`, null],
    ["reader://localhost/?p=%FF%FE&c=1&pg=1", null],
    ["reader://localhost/?c=1&pg=1", null],
    ["blob:abc", null],
  ])("%s", (url, want) => expect(pageOf(url)).toEqual(want));
});

describe("the picture inside its image element", () => {
  const box = { left: 10, top: 20, width: 400, height: 300 };
  it.each([
    [
      "fills a box of its own shape",
      { width: 800, height: 600 },
      "50% 50%",
      { left: 0, top: 0, width: 400, height: 300 },
    ],
    ["a tall page centred", { width: 100, height: 300 }, "50% 50%", { left: 150, top: 0, width: 100, height: 300 }],
    ["a tall page on the left", { width: 100, height: 300 }, "0% 50%", { left: 0, top: 0, width: 100, height: 300 }],
    [
      "a tall page on the right",
      { width: 100, height: 300 },
      "right center",
      { left: 300, top: 0, width: 100, height: 300 },
    ],
    ["not loaded yet", { width: 0, height: 0 }, "", { left: 0, top: 0, width: 400, height: 300 }],
  ])("%s", (_, natural, position, want) => expect(pictureIn(box, natural, position)).toEqual(want));
});

describe("translating the pages in view", () => {
  it("asks each page in turn with the series' arguments, then reads ahead as many pages", async () => {
    script();
    localStorage.setItem(
      TRANSLATE_KEYS.glossary,
      JSON.stringify({ "/lib/One Piece": [{ from: "Luffy", to: "Luffy" }, { bad: 1 }] }),
    );
    const { result } = mount({ pages: [page(3), page(4)] });
    await waitFor(() => expect(result.current.bubbles(page(4))).toHaveLength(1));
    await waitFor(() => expect(asked()).toHaveLength(4));
    expect(asked().map((a) => [a.pageIndex, a.force ?? false])).toEqual([
      [3, false],
      [4, false],
      [5, false],
      [6, false],
    ]);
    expect(asked()[0]).toMatchObject({
      path: "/lib/One Piece",
      chapterIndex: 0,
      rtl: true,
      source: "en",
      target: "es",
      glossary: [{ from: "Luffy", to: "Luffy" }],
      offline: true,
    });
    expect(result.current.bubbles(page(3))?.[0].text).toBe("page 3");
  });

  it("waits for one page before asking the next, and stops at the first error", async () => {
    script({ 3: "page not found" });
    const gate = deferred<unknown>();
    bridge.on("translate_page", (a) => (a.pageIndex === 3 ? gate.promise : [bubbleFor(a.pageIndex as number)]));
    const { result } = mount({ pages: [page(3), page(4)] });
    await waitFor(() => expect(asked()).toHaveLength(1));
    expect(result.current.waiting).toBe(true);
    await flush();
    expect(asked()).toHaveLength(1);
    await act(async () => gate.reject("page not found"));
    await waitFor(() => expect(result.current.error).toBe("page not found"));
    await flush();
    expect(asked()).toHaveLength(1);
    expect(result.current.waiting).toBe(false);
  });

  it("asks nothing while off, in the long strip, or when source and target are the same", async () => {
    script();
    localStorage.setItem(TRANSLATE_KEYS.on, "0");
    mount();
    mount({ allowed: false });
    localStorage.setItem(TRANSLATE_KEYS.on, "1");
    localStorage.setItem(TRANSLATE_KEYS.target, "en");
    mount();
    await flush(10);
    expect(asked()).toHaveLength(0);
  });

  it('T on a new book keeps an "on" that followed from the last book; pressed again, or on the button, it flips', () => {
    script();
    const { result, rerender } = mount();
    const input = (series: string): OverlayInput => ({ pages: [page(3)], rtl: true, allowed: true, series });
    // Opened with the stored "on": the first press says on and leaves it on.
    act(() => void expect(result.current.press()).toBe(true));
    expect(result.current.on).toBe(true);
    act(() => void expect(result.current.press()).toBe(false));
    expect([result.current.on, localStorage.getItem(TRANSLATE_KEYS.on)]).toEqual([false, "0"]);
    act(() => void expect(result.current.press()).toBe(true));
    // Another book: its "on" followed from this one, so T keeps it.
    rerender(input("/lib/Dune"));
    act(() => void expect(result.current.press()).toBe(true));
    expect(result.current.on).toBe(true);
    // The button shows its state, so a click there flips at once.
    rerender(input("/lib/Berserk"));
    act(() => result.current.toggle());
    expect(result.current.on).toBe(false);
  });

  it("asks again when the glossary or the engine changes", async () => {
    script();
    const { result } = mount();
    await waitFor(() => expect(result.current.bubbles(page(3))).toBeDefined());
    const before = asked().length;
    localStorage.setItem(TRANSLATE_KEYS.glossary, JSON.stringify({ "/lib/One Piece": [{ from: "Zoro" }] }));
    act(() => result.current.glossaryChanged());
    await waitFor(() => expect(asked().filter((a) => a.pageIndex === 3)).toHaveLength(2));
    expect(asked()[before].glossary).toEqual([{ from: "Zoro", to: "" }]);

    bridge.reply("llm_models", ["gemma"]);
    act(() => void updateTranslateSettings({ engine: { kind: "llm", url: "", model: "" } }));
    await waitFor(() => expect(asked().filter((a) => a.pageIndex === 3)).toHaveLength(3));
    const llm = asked().filter((a) => a.pageIndex === 3)[2];
    expect(llm).toMatchObject({
      llm: { url: "http://127.0.0.1:1234", model: "gemma" },
      sourceName: "English",
      targetName: "Spanish",
    });
  });

  it("forces only the pages on screen on Retranslate; Reload asks without force", async () => {
    script();
    const { result } = mount({ pages: [page(3), page(4)] });
    await waitFor(() => expect(asked()).toHaveLength(4));
    act(() => result.current.retranslate());
    await waitFor(() => expect(asked()).toHaveLength(8));
    expect(
      asked()
        .slice(4)
        .map((a) => [a.pageIndex, a.force ?? false]),
    ).toEqual([
      [3, true],
      [4, true],
      [5, false],
      [6, false],
    ]);
    act(() => result.current.reload());
    await waitFor(() => expect(asked()).toHaveLength(12));
    expect(
      asked()
        .slice(8, 10)
        .map((a) => a.force),
    ).toEqual([false, false]);
  });
});

describe("engine errors", () => {
  it.each([
    ["offline", "offlineNotInstalled: en→es", { status: "download", error: "" }],
    ["offline", "The built-in translator stopped.", { status: "installed", error: "The built-in translator stopped." }],
    ["llm", "llmOffline", { status: "offline", error: "" }],
    ["llm", "notInstalled", { status: "installed", error: "notInstalled" }],
  ] as const)("%s engine, %s", async (kind, sentence, want) => {
    script({ 3: sentence });
    bridge.reply("llm_models", ["gemma"]);
    localStorage.setItem(TRANSLATE_KEYS.engine, JSON.stringify({ kind, url: "", model: "gemma" }));
    const { result } = mount();
    await waitFor(() => expect(asked()).toHaveLength(1));
    await waitFor(() => expect(result.current.status).toBe(want.status));
    await waitFor(() => expect(result.current.error).toBe(want.error));
  });
});

describe("what the overlay offers beside the bubbles", () => {
  it("hands the narrator its page arguments and pair while it translates, and none while it does not", async () => {
    script();
    localStorage.setItem(TRANSLATE_KEYS.glossary, JSON.stringify({ "/lib/One Piece": [{ from: "Luffy", to: "" }] }));
    const { result } = mount();
    await waitFor(() => expect(result.current.narrator.args).not.toBeNull());
    expect(result.current.narrator).toEqual({
      args: { source: "en", target: "es", glossary: [{ from: "Luffy", to: "" }], offline: true },
      source: "en",
      target: "es",
    });
    act(() => result.current.toggle());
    expect(result.current.narrator.args).toBeNull();
  });

  it("counts the series' saved pages, and deletes them before translating the pages in view afresh", async () => {
    script();
    bridge.reply("translation_history_stats", { pages: 3, chapters: 1, bytes: 900 });
    bridge.reply("clear_translation_history", null);
    const { result } = mount();
    await waitFor(() => expect(asked()).toHaveLength(2));
    await expect(result.current.loadSaved()).resolves.toEqual({ pages: 3, chapters: 1, bytes: 900 });
    expect(bridge.callsOf("translation_history_stats")[0].args).toEqual({ series: "/lib/One Piece" });
    await act(() => result.current.deleteSaved());
    expect(bridge.callsOf("clear_translation_history")[0].args).toEqual({ series: "/lib/One Piece" });
    await waitFor(() => expect(asked().length).toBeGreaterThanOrEqual(3));
    expect([asked()[2].pageIndex, asked()[2].force]).toEqual([3, true]);
  });

  it("a refused deletion asks nothing again", async () => {
    script();
    bridge.fail("clear_translation_history", "no data folder");
    const { result } = mount();
    await waitFor(() => expect(asked()).toHaveLength(2));
    await act(() => expect(result.current.deleteSaved()).rejects.toBe("no data folder"));
    await flush();
    expect(asked()).toHaveLength(2);
  });
});

describe("the whole-volume switch", () => {
  it("queues the book from the page in view, its focus following the reading, and off takes the job away", async () => {
    script();
    const book = [0, 1, 2, 3, 4, 5].map((pg) => page(pg));
    const queue = () =>
      JSON.parse(localStorage.getItem("pagelin.translate.queue") ?? "[]").map(
        (j: { label: string; title: string; focus: number; pages: number[][] }) => [
          j.label,
          j.title,
          j.focus,
          j.pages.length,
        ],
      );
    const { result, rerender } = mount({ pages: [book[2]], book, title: "One Piece", volumeTitle: "Vol. 3" });
    await waitFor(() => expect(result.current.translating).toBe(true));
    expect(queue()).toEqual([]);
    act(() => result.current.setWholeVolume(true));
    expect(localStorage.getItem(TRANSLATE_KEYS.wholeVolume)).toBe("1");
    await waitFor(() => expect(queue()).toEqual([["Vol. 3", "One Piece", 2, 6]]));
    rerender({
      pages: [book[4]],
      rtl: true,
      allowed: true,
      series: "/lib/One Piece",
      book,
      title: "One Piece",
      volumeTitle: "Vol. 3",
    });
    await waitFor(() => expect(queue()).toEqual([["Vol. 3", "One Piece", 4, 6]]));
    act(() => result.current.setWholeVolume(false));
    expect(queue()).toEqual([]);
  });
});
