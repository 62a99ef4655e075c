// The series view as drawn from the root's inputs: tabs, read marks, overrides, chapter states and actions.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { writeProgress } from "../src/library/progress";
import type { ConfirmRequest } from "../src/controls/confirm";
import { deleteSeriesFlow } from "../src/library/seriesActions";
import { withDisplay } from "../src/library/series";
import type { LibrarySeries } from "../src/library/types";
import type { PagesHostApi, SeriesInputs } from "../src/frameState/context";
import { Features, type GivenFeatures } from "./fakes/features";
import { buildVolumeRows } from "../src/library/volumeRows";
import SeriesView, { withoutHome } from "../src/views/series/SeriesView";
import { trackingSub } from "../src/views/series/moreActions";
import { discover } from "../src/discover/discoverState";
import { translationJobId } from "../src/translate/queue";
import { bridge, deferred } from "./fakeBridge";

const base: LibrarySeries = {
  id: "s1",
  title: "Blue Harbor",
  author: "Local files",
  genre: "Local",
  kanji: "B",
  bg: "#223",
  vols: 3,
  chapters: 25,
  read: 0,
  status: "Local",
  path: "/home/ann/Manga/Blue Harbor",
};

function show(
  over: Partial<LibrarySeries> = {},
  numbers: number[] | null = null,
  volumes: unknown = null,
  pages?: PagesHostApi,
  more: Partial<SeriesInputs> = {},
  given: GivenFeatures & { library?: object } = {},
) {
  const cur = { ...base, ...over };
  const inputs: SeriesInputs = {
    cur: withDisplay(cur),
    volumes: buildVolumeRows(cur, volumes, numbers).filter((r) => r.startIndex < cur.chapters),
    rescanning: false,
    goLibrary: vi.fn(),
    goReader: vi.fn(),
    onOpenChapter: vi.fn(),
    onOpenVolume: vi.fn(),
    onMarkRead: vi.fn(),
    onMarkUnread: vi.fn(),
    onSetVolOverrides: vi.fn(),
    onRescan: vi.fn(),
    onDelete: vi.fn(),
    onOrganize: vi.fn(),
    completeness: null,
    catalogChapters: 0,
    ...more,
  };
  render(
    <Features given={{ pages, ...given, library: { seriesInputs: inputs, library: { series: [] }, ...given.library } }}>
      <SeriesView />
    </Features>,
  );
  return inputs;
}

beforeEach(() => {
  bridge.reset();
  bridge
    .reply("reader_chapters", [])
    .reply("library_bytes", 3 * 1024 * 1024)
    .reply("chapter_thumb_urls", [])
    .reply("series_thumb_urls", []);
});

describe("the series view", () => {
  it("shows a series of estimated volumes as chapters: Chapters first, no Volumes tab", () => {
    show({ chapters: 12, vols: 3, volumesEstimated: true });
    const tabs = screen.getAllByRole("tab").map((t) => t.textContent);
    expect(tabs).toEqual(["Chapters 12"]);
    expect(screen.getAllByRole("button", { name: /^CH\.\d+$/ })).toHaveLength(12);
  });

  it("an unread override shows Unread in the list and drops the check mark in the grid", async () => {
    show({ read: 9, volOverrides: { "01": false } });
    expect(screen.getByRole("tab", { name: /Volumes/ }).getAttribute("aria-selected")).toBe("true");
    const card = screen.getByRole("button", { name: "VOL.01" });
    expect(within(card).queryByText("✓ Read")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "List view" }));
    expect(localStorage.getItem("pagelin.series.volView")).toBe("list");
    const row = screen.getByText("VOL.01").parentElement!;
    expect(within(row).getByText("Unread")).toBeTruthy();
    expect(within(screen.getByText("VOL.02").parentElement!).getByText("9 ch")).toBeTruthy();
    expect(await screen.findByText("3 MB on disk")).toBeTruthy();
  });

  it("marks chosen volumes through the overrides and clears the selection", () => {
    const inputs = show({ read: 9 });
    fireEvent.click(screen.getAllByRole("checkbox", { name: "Select volume" })[1]);
    fireEvent.click(screen.getAllByRole("checkbox", { name: "Select volume" })[1]);
    const bar = screen.getByRole("region", { name: "Selected volumes" });
    expect(within(bar).getByText("2 selected")).toBeTruthy();
    fireEvent.click(within(bar).getByRole("button", { name: "Mark read" }));
    expect(inputs.onSetVolOverrides).toHaveBeenCalledWith({ "02": true, "03": true });
    expect(screen.queryByRole("region", { name: "Selected volumes" })).toBeNull();
  });

  it("tells per chapter what was read, where to continue and how far a started one got", async () => {
    writeProgress({ "t:blue-harbor": { read: 2, chapterIndex: 2, pageIndex: 0, chapterPages: { 2: 0, 4: 2, 5: 7 } } });
    bridge.reply(
      "reader_chapters",
      // The sixth chapter's page count is not known.
      [0, 1, 2, 3, 4].map((i) => ({ index: i, label: "", page_count: 20 })),
    );
    const inputs = show({ chapters: 6, vols: 2, read: 2, lastChapterIndex: 2 });
    fireEvent.click(screen.getByRole("tab", { name: /Chapters/ }));
    await vi.waitFor(() => expect(screen.getByRole("button", { name: "5" }).title).toBe("Chapter 5 · page 3 of 20"));
    expect(["1", "3", "4", "6"].map((n) => screen.getByRole("button", { name: n }).title)).toEqual([
      "Chapter 1 · read",
      "Chapter 3 · continue here",
      "Chapter 4 · unread",
      "Chapter 6 · started",
    ]);
    fireEvent.click(screen.getByRole("button", { name: "4" }));
    expect(inputs.onOpenChapter).toHaveBeenCalledWith(3);
    fireEvent.click(screen.getByRole("button", { name: "Collapse all" }));
    expect(screen.queryByRole("button", { name: "4" })).toBeNull();
    expect(screen.getByRole("button", { name: "Expand all" }).title).toBe("Expand every volume");
  });

  it("marks a chapter whose file gives no readable page, on its card, its row and its button", async () => {
    const counts = (zero: number, n: number) =>
      Array.from({ length: n }, (_, i) => ({ index: i, label: "", page_count: i === zero ? 0 : 20 }));
    bridge.reply("reader_chapters", counts(1, 3));
    show({ chapters: 3, vols: 1, volumesEstimated: true });
    const card = screen.getByRole("button", { name: "CH.02" });
    const sentence = "Can't be read: the file is damaged or cut short.";
    await vi.waitFor(() => expect(within(card).getByText(sentence)).toBeTruthy());
    expect(card.title).toBe(sentence);
    expect(screen.getByRole("button", { name: "CH.01" }).title).toBe("");
    // Said once on the tile: its cover carries the sentence, no note repeats it below.
    expect(card.textContent?.match(/can't be read/gi)).toHaveLength(1);
    expect(screen.getAllByText(/can't be read/i)).toHaveLength(1);
    cleanup();

    bridge.reply("reader_chapters", counts(4, 6));
    show({ chapters: 6, vols: 2 });
    const note = await screen.findByText(/can't be read\.$/);
    expect(note.textContent).toBe("1 chapter of 3 can't be read.");
    expect(note.closest(".pln-vol-card")?.getAttribute("aria-label")).toBe("VOL.02");
    fireEvent.click(screen.getByRole("button", { name: "List view" }));
    expect(screen.getByText("1 chapter of 3 can't be read.").closest(".pln-vol-row")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: /Chapters/ }));
    expect(screen.getByRole("button", { name: "5" }).title).toBe(
      "Chapter 5 · Can't be read: the file is damaged or cut short.",
    );
  });

  it("offers the series actions that apply and runs them", () => {
    const inputs = show({ read: 25 });
    expect(screen.getByRole("button", { name: /Continue reading/ })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "More actions" }));
    const items = screen.getAllByRole("menuitem").map((i) => i.textContent);
    expect(items).toEqual([
      "TrackingSync with a tracking site",
      "Re-scan folder",
      "Open folderManga/Blue Harbor",
      "Mark unread",
      "Delete series…Moves the folder to the Trash",
    ]);
    expect(document.activeElement).toBe(screen.getAllByRole("menuitem")[0]);
    fireEvent.keyDown(document.activeElement!, { key: "ArrowUp" });
    expect(document.activeElement?.textContent).toContain("Delete series…");
    fireEvent.click(screen.getByRole("menuitem", { name: /Delete series/ }));
    expect(inputs.onDelete).toHaveBeenCalled();
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("starts a room on the series and opens it in Discover when the catalogue knows it", () => {
    const openView = vi.fn();
    const onReadTogether = vi.fn();
    const library = { series: [{ ...base, matched: true, catalogId: "c9" }] };
    const collections = { data: { status: {}, collections: [] } };
    show({}, null, null, undefined, { onReadTogether }, { nav: { openView }, library: { library }, collections });
    fireEvent.click(screen.getByRole("button", { name: "More actions" }));
    const items = screen.getAllByRole("menuitem").map((i) => i.textContent);
    expect(items.slice(0, 3)).toEqual([
      "Read together…Start a room on this series",
      "TrackingSync with a tracking site",
      "View in DiscoverVolumes, plan and sources",
    ]);
    fireEvent.click(screen.getByRole("menuitem", { name: /Read together/ }));
    expect(onReadTogether).toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "More actions" }));
    fireEvent.click(screen.getByRole("menuitem", { name: /View in Discover/ }));
    expect(openView).toHaveBeenCalledWith("discover");
    expect(discover.state().openId).toBe("c9");
  });

  it.each([
    [[], "Sync with a tracking site"],
    [["AniList"], "Your AniList entry"],
    [["AniList", "MyAnimeList"], "Your AniList, MyAnimeList entries"],
  ])("tells the tracking row's sites %j as %s", (names, text) => expect(trackingSub(names)).toBe(text));

  it("offers to pack loose chapters into volumes only for a series kept as chapters", () => {
    const inputs = show({ chapters: 12, vols: 3, volumesEstimated: true });
    fireEvent.click(screen.getByRole("button", { name: "More actions" }));
    const organize = screen.getByRole("menuitem", { name: /Organize into volumes…/ });
    expect(organize.textContent).toBe("Organize into volumes…Pack the loose chapters by volume");
    fireEvent.click(organize);
    expect(inputs.onOrganize).toHaveBeenCalled();
  });

  it.each([
    ["/home/ann/Manga/X", "Manga/X"],
    ["/Users/ann/Manga/X", "Manga/X"],
    ["C:\\Users\\ann\\Manga\\X", "Manga\\X"],
    ["/mnt/nas/Manga/X", "/mnt/nas/Manga/X"],
  ])("shows %s as %s", (path, shown) => expect(withoutHome(path)).toBe(shown));
});

describe("deleting from the series view", () => {
  const run = (answer: boolean) => {
    const d = {
      askConfirm: vi.fn(async (_req: ConfirmRequest) => answer),
      roots: ["/home/ann/Manga"],
      setSource: vi.fn(),
      toast: vi.fn(),
      after: vi.fn(),
    };
    return { d, done: deleteSeriesFlow([{ ...base, title: "Blue Harbor" }], d) };
  };

  it("keeps the series and shows the back end's sentence when the delete is refused", async () => {
    bridge.fail("delete_series", "That folder is outside your library.");
    const { d, done } = run(true);
    expect(await done).toBe(false);
    expect(d.askConfirm.mock.calls[0][0]).toMatchObject({
      title: "Move this series to the Trash?",
      detail: "Blue Harbor",
      danger: true,
    });
    expect(d.toast).toHaveBeenCalledWith("That folder is outside your library.", "error");
    expect(d.setSource).not.toHaveBeenCalled();
    expect(d.after).not.toHaveBeenCalled();
  });

  it("asks nothing of the back end when cancelled, and drops the moved series when confirmed", async () => {
    bridge.reply("delete_series", [base.path]);
    expect(await run(false).done).toBe(false);
    expect(bridge.callsOf("delete_series")).toHaveLength(0);
    const { d, done } = run(true);
    expect(await done).toBe(true);
    const update = d.setSource.mock.calls[0][0] as (l: LibrarySeries[]) => LibrarySeries[];
    expect(update([base, { ...base, id: "s2", path: "/home/ann/Manga/Other" }]).map((s) => s.id)).toEqual(["s2"]);
    expect(d.toast).toHaveBeenCalledWith("Moved Blue Harbor to the Trash.", "success");
    expect(d.after).toHaveBeenCalled();
  });
});

describe("the series view's page editing entries", () => {
  const host = () => ({ revision: 0, openEditor: vi.fn(), openCover: vi.fn(), addCovers: vi.fn(), undo: vi.fn() });
  // Three volumes of 9, 9 and 7 chapters.
  const menu = (label: string) => {
    fireEvent.click(screen.getByRole("button", { name: `${label} options` }));
    return screen.getAllByRole("menuitem").map((m) => m.textContent);
  };

  it("opens the editor and the cover dialog for one volume", () => {
    const pages = host();
    show({}, null, null, pages);
    expect(menu("VOL.02")).toEqual([
      "Mark read",
      "Translate",
      "Edit pagesReorder, delete, rotate",
      "Add cover…From MangaDex or an image",
    ]);
    fireEvent.click(screen.getByRole("menuitem", { name: /Edit pages/ }));
    expect(pages.openEditor).toHaveBeenCalledWith(
      expect.objectContaining({
        path: base.path,
        indices: [9, 10, 11, 12, 13, 14, 15, 16, 17],
        title: "Blue Harbor · VOL.02",
      }),
    );
    menu("VOL.03");
    fireEvent.click(screen.getByRole("menuitem", { name: /Add cover/ }));
    expect(pages.openCover).toHaveBeenCalledWith(
      expect.objectContaining({ n: 3, title: "Blue Harbor · VOL.03", seriesTitle: "Blue Harbor", volCount: 3 }),
    );
  });

  it("edits several selected volumes together and adds their covers in one go", () => {
    const pages = host();
    show({}, null, null, pages);
    const tick = (label: string) =>
      fireEvent.click(within(screen.getByRole("button", { name: label })).getByRole("checkbox"));
    tick("VOL.03");
    tick("VOL.01");
    fireEvent.click(screen.getByRole("button", { name: "Edit pages" }));
    const target = pages.openEditor.mock.calls[0][0];
    expect(target.indices).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 18, 19, 20, 21, 22, 23, 24]);
    expect(target.title).toBe("Blue Harbor · 2 volumes");
    tick("VOL.02");
    tick("VOL.03");
    fireEvent.click(screen.getByRole("button", { name: "Add covers" }));
    expect(pages.addCovers.mock.calls[0][0].map((t: { n: number }) => t.n)).toEqual([2, 3]);
  });

  it("offers no covers for chapter cards, and no editing without the host", () => {
    const pages = host();
    show({ chapters: 12, vols: 3, volumesEstimated: true }, null, null, pages);
    expect(menu("CH.04")).toEqual(["Mark read", "Translate", "Edit pagesReorder, delete, rotate"]);
    fireEvent.click(screen.getByRole("menuitem", { name: /Edit pages/ }));
    expect(pages.openEditor.mock.calls[0][0]).toMatchObject({ indices: [3], title: "Blue Harbor · CH.04" });
    cleanup();
    show();
    expect(menu("VOL.01")).toEqual(["Mark read", "Translate"]);
  });
});

describe("the series view's background translation", () => {
  const counts = (n: number) =>
    Array.from({ length: n }, (_, i) => ({ index: i, label: `Ch ${i + 1}`, page_count: 2 }));
  const jobs = () =>
    JSON.parse(localStorage.getItem("pagelin.translate.queue") ?? "[]").map(
      (j: { label: string; pages: number[][]; rtl: boolean; series: string; title: string }) => [
        j.label,
        j.pages.length,
        j.pages[0],
        j.rtl,
        j.series,
        j.title,
      ],
    );
  const tick = (label: string) =>
    fireEvent.click(within(screen.getByRole("button", { name: label })).getByRole("checkbox"));

  it("waits for the page counts, then queues one job per chosen row in order, with the series' direction", async () => {
    const answer = deferred<unknown>();
    bridge.on("reader_chapters", () => answer.promise);
    localStorage.setItem("pagelin.reader.series.t:blue-harbor", JSON.stringify({ bubbleOrder: "ltr" }));
    show();
    tick("VOL.03");
    tick("VOL.01");
    const button = screen.getByRole("button", { name: "Translate" });
    expect((button as HTMLButtonElement).disabled).toBe(true);
    expect(button.title).toBe("Translate these volumes in the background, to read later (Notifications › Queue)");
    await act(async () => answer.resolve(counts(25)));
    fireEvent.click(screen.getByRole("button", { name: "Translate" }));
    expect(jobs()).toEqual([
      ["Vol. 1", 18, [0, 0], false, base.path, "Blue Harbor"],
      ["Vol. 3", 14, [18, 0], false, base.path, "Blue Harbor"],
    ]);
    expect(screen.queryByRole("region", { name: "Selected volumes" })).toBeNull();
    const card = (label: string) => screen.getByRole("button", { name: label }).textContent;
    expect(card("VOL.01")).toContain("Translating · 0%");
    expect(card("VOL.03")).toContain("Waiting to translate");
    expect(card("VOL.02")).not.toContain("ranslat");
  });

  it("names a row translated once its job finished from its first page, and is absent where translation is off", async () => {
    bridge.reply("reader_chapters", counts(25));
    const args = { source: "en", target: "es", glossary: [], offline: true };
    const pages = Array.from({ length: 18 }, (_, i) => [Math.floor(i / 2) + 9, i % 2] as [number, number]);
    localStorage.setItem(
      "pagelin.translate.queue.finished",
      JSON.stringify({ [translationJobId(base.path!, pages, args, true)]: 0 }),
    );
    show();
    await waitFor(() => expect(screen.getByRole("button", { name: "VOL.02" }).textContent).toContain("Translated"));
    cleanup();
    localStorage.setItem("pagelin.plugins.translate", "0");
    show();
    fireEvent.click(screen.getByRole("button", { name: "VOL.02 options" }));
    expect(screen.getAllByRole("menuitem").map((m) => m.textContent)).toEqual(["Mark read"]);
  });
});
