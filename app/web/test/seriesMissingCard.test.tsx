// The series view's missing card and its dialog, drawn from the root's inputs.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MissingChapterList, SeriesInputs } from "../src/frameState/context";
import { Features } from "./fakes/features";
import { withDisplay } from "../src/library/series";
import type { LibrarySeries } from "../src/library/types";
import { buildVolumeRows } from "../src/library/volumeRows";
import SeriesView from "../src/views/series/SeriesView";
import { bridge, deferred } from "./fakeBridge";

const range = (a: number, b: number) => Array.from({ length: b - a + 1 }, (_, i) => a + i);
const plan = [
  { n: 1, chapters: range(1, 3) },
  { n: 2, chapters: range(4, 6) },
  { n: 3, chapters: range(7, 9) },
  { n: 4, chapters: [10] },
];
const base: LibrarySeries = {
  id: "s1",
  title: "Blue Harbor",
  author: "",
  genre: "",
  kanji: "B",
  bg: "#223",
  vols: 2,
  chapters: 6,
  read: 0,
  status: "Local",
  path: "/lib/Blue Harbor",
  volumePlan: plan,
};
// The folder holds volumes 1 and 2.
const twoVolumes = [
  { n: 1, chapters: range(1, 3).map((num, index) => ({ num, index })) },
  { n: 2, chapters: range(4, 6).map((num) => ({ num, index: num - 1 })) },
];

function show(over: Partial<LibrarySeries>, volumes: unknown, more: Partial<SeriesInputs>) {
  const cur = { ...base, ...over };
  const inputs = {
    cur: withDisplay(cur),
    volumes: buildVolumeRows(cur, volumes, null),
    rescanning: false,
    completeness: null,
    catalogChapters: 0,
    ...more,
  } as SeriesInputs;
  render(
    <Features given={{ library: { seriesInputs: inputs, library: { series: [] } } }}>
      <SeriesView />
    </Features>,
  );
}
const card = () => screen.queryByRole("button", { name: /missing/ });
const dialog = () => screen.getByRole("dialog");

beforeEach(() => {
  bridge.reset();
  bridge.reply("reader_chapters", []).reply("library_bytes", 0).reply("chapter_thumb_urls", []);
});
afterEach(cleanup);

describe("the missing volumes", () => {
  it("lists the missing volumes with their chapters and downloads all or the picked ones", () => {
    const download = vi.fn();
    show({}, twoVolumes, { onDownloadMissingVolumes: download });
    expect(card()?.textContent).toBe("2 missingDownload missing volumes");
    fireEvent.click(card()!);
    const d = dialog();
    expect(within(d).getByRole("heading").textContent).toBe("Download missing volumes");
    expect(within(d).getByText("2 missing")).toBeTruthy();
    expect(within(d).getByText("0 of 2 selected")).toBeTruthy();
    expect(d.querySelectorAll(".pln-missing-item").length).toBe(2);
    expect([...d.querySelectorAll(".pln-missing-item")].map((e) => e.textContent)).toEqual([
      "Vol. 03Ch. 7–9",
      "Vol. 04Ch. 10",
    ]);
    expect(within(d).getByRole("button", { name: "Download 0 volumes" }).hasAttribute("disabled")).toBe(true);
    fireEvent.click(within(d).getByRole("checkbox", { name: /Vol. 04/ }));
    fireEvent.click(within(d).getByRole("button", { name: "Download 1 volume" }));
    expect(download).toHaveBeenLastCalledWith([4]);
    expect(screen.queryByRole("dialog")).toBeNull();

    fireEvent.click(card()!);
    fireEvent.click(within(dialog()).getByRole("button", { name: "Download all 2" }));
    expect(download).toHaveBeenLastCalledWith([3, 4]);
  });

  it("asks before downloading a single missing volume, and says how many chapters the incomplete ones lack", () => {
    const download = vi.fn();
    const completeness = [
      { n: 1, expected: 3, present: 3, missing: [] },
      { n: 2, expected: 3, present: 1, missing: [5, 6] },
    ];
    show({ volumePlan: plan.slice(0, 2) }, twoVolumes, { onDownloadMissingVolumes: download, completeness });
    expect(card()?.textContent).toBe("1 missingincl. 1 incomplete · 2 chaptersDownload missing volumes");
    fireEvent.click(card()!);
    // One click asks, the volume ticked; nothing downloads until the user says so.
    const dialog = screen.getByRole("dialog", { name: "Download missing volumes" });
    expect(download).not.toHaveBeenCalled();
    expect(within(dialog).queryByRole("button", { name: /^Download all/ })).toBeNull();
    fireEvent.click(within(dialog).getByRole("button", { name: "Download 1 volume" }));
    expect(download).toHaveBeenCalledWith([2]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each<[string, Partial<LibrarySeries>, Partial<SeriesInputs>]>([
    ["a complete series", { volumePlan: plan.slice(0, 2) }, {}],
    ["a malformed plan", { volumePlan: [{ n: 3, chapters: ["7"] }] as never }, {}],
    ["no download handler", {}, { onDownloadMissingVolumes: undefined }],
  ])("shows no card for %s", (_, over, more) => {
    show(over, twoVolumes, { onDownloadMissingVolumes: vi.fn(), ...more });
    expect(card()).toBeNull();
  });
});

describe("the missing chapters", () => {
  const loose = { chapters: 4, vols: 1, volumesEstimated: true };

  it("asks the sources with the present chapters, then lists what the source has", async () => {
    const answer = deferred<MissingChapterList | null>();
    const list = vi.fn(() => answer.promise);
    const download = vi.fn();
    show(loose, null, { onListMissingChapters: list, onDownloadMissingChapters: download });
    expect(card()?.textContent).toBe("6 missingper the catalog · kept as chaptersDownload missing chapters");
    fireEvent.click(card()!);
    expect(list).toHaveBeenCalledWith([1, 2, 3, 4]);
    expect(within(dialog()).getByText("Checking your sources…")).toBeTruthy();
    expect(within(dialog()).getByText("Looking up the chapters on your sources…")).toBeTruthy();
    await act(async () =>
      answer.resolve({
        source: "Harbor Scans",
        items: [
          { n: 5, planned: true, vol: 2 },
          { n: 11, planned: false, vol: 5 },
        ],
      }),
    );
    const d = dialog();
    expect(within(d).getByText("2 missing on Harbor Scans · kept as chapters")).toBeTruthy();
    expect([...d.querySelectorAll(".pln-missing-item")].map((e) => e.textContent)).toEqual([
      "Ch. 5Vol. 02",
      "Ch. 11no volume yet",
    ]);
    fireEvent.click(within(d).getByRole("button", { name: "Select all" }));
    expect(within(d).getByText("2 of 2 selected")).toBeTruthy();
    fireEvent.click(within(d).getByRole("button", { name: "Download 2 chapters" }));
    expect(download).toHaveBeenCalledWith([5, 11]);
  });

  it("says so when the source has nothing more, and closes when no answer came", async () => {
    const download = vi.fn();
    const list = vi.fn(async (): Promise<MissingChapterList | null> => ({ source: "", items: [] }));
    show(loose, null, { onListMissingChapters: list, onDownloadMissingChapters: download });
    await act(async () => fireEvent.click(card()!));
    const d = dialog();
    expect(within(d).getByText("0 missing on the source · kept as chapters")).toBeTruthy();
    expect(within(d).getByText("You already have every chapter the source has.")).toBeTruthy();
    expect(within(d).getByRole("button", { name: "Download all 0" }).hasAttribute("disabled")).toBe(true);
    fireEvent.click(within(d).getByRole("button", { name: "Close" }));

    list.mockImplementation(async () => null);
    await act(async () => fireEvent.click(card()!));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(download).not.toHaveBeenCalled();
  });

  it("drops a listing that comes back after the dialog was closed", async () => {
    const answer = deferred<MissingChapterList | null>();
    show(loose, null, { onListMissingChapters: () => answer.promise, onDownloadMissingChapters: vi.fn() });
    fireEvent.click(card()!);
    fireEvent.click(within(dialog()).getByRole("button", { name: "Close" }));
    await act(async () => answer.resolve({ source: "S", items: [{ n: 5, planned: true, vol: 2 }] }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
