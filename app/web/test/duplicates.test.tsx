// The Duplicates view: its rules (names, texts, widths) and the view driven against a scripted back end.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { scanThreads, scanThreshold, type DuplicatePage, type DuplicateScan } from "../src/api/dedup";
import { ToastProvider } from "../src/controls/toasts";
import type { ConfirmRequest } from "../src/controls/confirm";
import { Features } from "./fakes/features";
import type { LibrarySeries } from "../src/library/types";
import DuplicatesView from "../src/views/duplicates/DuplicatesView";
import {
  confirmBody,
  deletionSummary,
  previewLayout,
  removeLabel,
  resizeByKey,
  scanTypeText,
  sensitivityName,
} from "../src/dedup/dedupModel";
import { bridge, flush } from "./fakeBridge";

describe("duplicate rules", () => {
  it("names the sensitivity and the scan type", () => {
    expect([3, 4, 7, 12].map((n) => `${sensitivityName(n)} · ≤${n}`)).toEqual([
      "strict · ≤3",
      "balanced · ≤4",
      "loose · ≤7",
      "loose · ≤12",
    ]);
    expect(scanTypeText(true, true, 5)).toBe("Exact + Similar · balanced");
    expect(scanTypeText(false, false, 5)).toBe("");
  });

  it("sends a threshold within 0..64 and a thread count of at least 0", () => {
    expect([0, 100, "7", "x", null, 3].map(scanThreshold)).toEqual([5, 64, 7, 5, 5, 3]);
    expect([null, "4", "x", -2].map(scanThreads)).toEqual([0, 4, 0, 0]);
  });

  it("words the confirmation and the summary by count", () => {
    expect(confirmBody(1)).toMatch(/history can restore\. 1 group will have no copy left\.$/);
    expect(confirmBody(0)).toMatch(/go to the Trash.*history can restore\.$/);
    expect(deletionSummary({ deleted: 5, repacked_archives: 2, skipped: 0, warnings: [] })).toBe(
      "Deleted 5 pages · 2 archives rewritten.",
    );
    expect(deletionSummary({ deleted: 1, repacked_archives: 0, skipped: 0, warnings: [] })).toBe("Deleted 1 page.");
  });

  it("says Move to Trash only when every chosen page is a loose file", () => {
    const loose = { chapterPath: "/c", entry: "/c/1.jpg", inArchive: false };
    const packed = { chapterPath: "/c.cbz", entry: "1.jpg", inArchive: true };
    const cases: [(typeof loose)[], string][] = [
      [[loose, loose], "Move to Trash"],
      [[loose, packed], "Remove pages"],
      [[packed], "Remove pages"],
    ];
    for (const [pages, want] of cases) expect(removeLabel(pages)).toBe(want);
  });

  it("moves a resizer by keys", () => {
    const limits = { min: 190, max: 460 };
    const cases: [string, boolean, "ArrowRight" | "ArrowLeft", number | null][] = [
      ["ArrowRight", false, "ArrowRight", 252],
      ["ArrowRight", true, "ArrowRight", 300],
      ["ArrowLeft", false, "ArrowRight", 220],
      ["ArrowLeft", false, "ArrowLeft", 252],
      ["Home", false, "ArrowRight", 190],
      ["End", false, "ArrowLeft", 460],
      ["a", false, "ArrowRight", null],
    ];
    for (const [key, shift, grows, want] of cases) expect(resizeByKey(key, shift, 236, limits, grows)).toBe(want);
    expect(resizeByKey("ArrowLeft", true, 200, limits, "ArrowRight")).toBe(190);
  });

  it("docks the preview only when the middle pane keeps 480 px", () => {
    expect(previewLayout(null, 236, 360)).toEqual({ docked: true, width: 360 });
    expect(previewLayout(1400, 236, 360)).toEqual({ docked: true, width: 360 });
    expect(previewLayout(1000, 236, 360)).toEqual({ docked: true, width: 260 });
    expect(previewLayout(900, 236, 360)).toEqual({ docked: false, width: 340 });
  });
});

const series: LibrarySeries = {
  id: "s1",
  title: "Blue Harbor",
  author: "",
  genre: "",
  kanji: "B",
  bg: "#223",
  vols: 2,
  chapters: 3,
  read: 0,
  status: "Local",
  path: "/lib/Blue Harbor",
};

const page = (chapter: number, name: string, over: Partial<DuplicatePage> = {}): DuplicatePage => ({
  chapter_index: chapter,
  chapter_label: `Chapter ${chapter + 1}`,
  chapter_path: `/lib/Blue Harbor/Chapter ${chapter + 1}`,
  entry: `/lib/Blue Harbor/Chapter ${chapter + 1}/${name}`,
  name,
  thumb: "",
  in_archive: false,
  deletable: true,
  ...over,
});

const scanResult: DuplicateScan = {
  groups: [
    {
      id: 0,
      kind: "exact",
      chapters: 3,
      pages: [
        page(0, "01.jpg", {
          chapter_path: "/lib/Blue Harbor/Vol 1.cbr",
          entry: "01.jpg",
          in_archive: true,
          deletable: false,
        }),
        page(1, "01.jpg"),
        page(2, "01.jpg"),
      ],
    },
    { id: 1, kind: "similar", chapters: 1, pages: [page(1, "05.jpg"), page(1, "06.jpg")] },
  ],
  scanned_pages: 40,
  chapters: 3,
  cancelled: false,
};

function show(confirm: (r: ConfirmRequest) => boolean = () => true) {
  const asked: ConfirmRequest[] = [];
  const given = {
    library: { library: { source: [series] }, covers: {} },
    frame: {
      askConfirm: vi.fn(async (r: ConfirmRequest) => {
        asked.push(r);
        return confirm(r);
      }),
    },
  };
  render(
    <Features given={given}>
      <ToastProvider>
        <DuplicatesView />
      </ToastProvider>
    </Features>,
  );
  return asked;
}

async function scanned() {
  fireEvent.click(screen.getByRole("button", { name: /Blue Harbor/ }));
  fireEvent.click(screen.getByRole("button", { name: "Scan" }));
  await act(() => flush(10));
}

const tileChecks = () => screen.getAllByRole("button", { name: /for deletion$/ });

describe("the Duplicates view", () => {
  beforeEach(() => {
    bridge.reset();
    bridge.reply("cpu_count", 8).reply("scan_series_duplicates", scanResult);
  });

  it("stores the recommended thread count and sends the scan with it", async () => {
    show();
    await act(() => flush());
    expect(localStorage.getItem("pagelin.dedup.threads")).toBe("4");
    await scanned();
    expect(bridge.callsOf("scan_series_duplicates")[0].args).toEqual({
      path: "/lib/Blue Harbor",
      exact: true,
      similar: false,
      threshold: 5,
      threads: 4,
    });
    // Each group keeps a page: the counts are of the extra copies a user may delete.
    expect(screen.getByText("2 groups · 3 copies")).toBeTruthy();
    expect(
      within(screen.getByRole("region", { name: "Group 1" })).getByText("1 kept + 2 copies · 3 chapters"),
    ).toBeTruthy();
    expect(screen.getByText("40 pages · 3 chapters scanned")).toBeTruthy();
  });

  it("counts one group and one chapter in the singular", async () => {
    const one = { ...scanResult, groups: [scanResult.groups[1]], scanned_pages: 9, chapters: 1 };
    bridge.reply("scan_series_duplicates", one);
    show();
    await scanned();
    expect(screen.getByText("1 group · 1 copy")).toBeTruthy();
    expect(screen.getByText("1 kept + 1 copy · 1 chapter")).toBeTruthy();
    expect(screen.getByText("9 pages · 1 chapter scanned")).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe("1 group of duplicates found, 1 copy.");
  });

  it("captions each tile with its chapter and its page, so two pages of one chapter differ", async () => {
    show();
    await scanned();
    const similar = screen.getByRole("region", { name: "Group 2" });
    expect([...similar.querySelectorAll(".pln-dd-label")].map((l) => l.textContent)).toEqual([
      "Chapter 2 · 05",
      "Chapter 2 · 06",
    ]);
  });

  it("Select copies skips each group's first page and read-only pages", async () => {
    show();
    await scanned();
    const first = screen.getByRole("region", { name: "Group 1" });
    expect(within(first).getByText("🔒 1 read-only")).toBeTruthy();
    expect(within(first).getByText("keep")).toBeTruthy();
    fireEvent.click(screen.getAllByRole("button", { name: "Select copies" })[0]);
    expect(tileChecks().map((b) => b.getAttribute("aria-pressed"))).toEqual(["true", "true", "false", "true"]);
    expect(screen.getByText("3 pages")).toBeTruthy();
  });

  it("confirms, deletes, prunes the groups and shows each warning as an error toast", async () => {
    bridge.reply("delete_duplicate_pages", {
      deleted: 2,
      repacked_archives: 0,
      skipped: 0,
      warnings: ["Could not delete /x/06.jpg: outside your library"],
    });
    const asked = show();
    await scanned();
    const second = screen.getByRole("region", { name: "Group 2" });
    fireEvent.click(within(second).getByRole("button", { name: "All" }));
    fireEvent.click(screen.getByRole("button", { name: "Move to Trash" }));
    await act(() => flush(10));
    expect(asked[0].title).toBe("Delete 2 pages?");
    expect(String(asked[0].body)).toMatch(/ 1 group will have no copy left\.$/);
    expect(asked[0].okLabel).toBe("Move to Trash");
    expect(bridge.callsOf("delete_duplicate_pages")[0].args).toEqual({
      selections: [
        { chapterPath: "/lib/Blue Harbor/Chapter 2", entry: "/lib/Blue Harbor/Chapter 2/05.jpg", inArchive: false },
        { chapterPath: "/lib/Blue Harbor/Chapter 2", entry: "/lib/Blue Harbor/Chapter 2/06.jpg", inArchive: false },
      ],
    });
    expect(screen.getByText("Deleted 2 pages.")).toBeTruthy();
    expect(screen.getByText("Could not delete /x/06.jpg: outside your library")).toBeTruthy();
    expect(screen.queryByRole("region", { name: "Group 2" })).toBeNull();
    expect(screen.getByText("1 group · 2 copies")).toBeTruthy();
  });

  it("disables the scan without a scan type and says why", async () => {
    show();
    fireEvent.click(screen.getByRole("button", { name: /Blue Harbor/ }));
    fireEvent.click(screen.getByRole("button", { name: /^Exact/ }));
    fireEvent.click(screen.getByRole("checkbox", { name: "Exact" }));
    const scan = screen.getByRole("button", { name: "Scan" }) as HTMLButtonElement;
    expect(scan.disabled).toBe(true);
    expect(scan.title).toBe("Pick exact or similar");
    expect(screen.getByRole("button", { name: /Pick a scan type/ })).toBeTruthy();
  });

  it("previews a page at full size and tells when it cannot be loaded", async () => {
    bridge.fail("dedup_page_image", "outside your library");
    show();
    await scanned();
    fireEvent.click(screen.getByRole("button", { name: "Preview Chapter 2, 05.jpg, kept" }));
    expect(screen.getByText("Loading…")).toBeTruthy();
    await act(() => flush());
    expect(screen.getByText("Couldn't load this page.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Close preview" }));
    expect(screen.queryByText("Couldn't load this page.")).toBeNull();
  });
});
