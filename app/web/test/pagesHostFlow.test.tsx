// The page editor's host against a scripted back end: undo with the refresh after it, and the cover batch
// with its confirmation, summary and Undo.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { useEffect } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ConfirmRequest } from "../src/controls/confirm";
import { ToastProvider, useToasts } from "../src/controls/toasts";
import type { CoverTarget, PagesHostApi } from "../src/frameState/context";
import { readProgress, writeProgress } from "../src/library/progress";
import type { LibrarySeries } from "../src/library/types";
import type { LibraryApi } from "../src/library/useLibrary";
import { usePagesHost } from "../src/views/pages/usePagesHost";
import { bridge, flush } from "./fakeBridge";

const SERIES = { id: "s1", title: "Blue", path: "/lib/Blue" } as LibrarySeries;

function fakeLibrary() {
  return {
    source: [SERIES],
    setSource: vi.fn(),
    folders: { rescanOne: vi.fn(async () => {}) },
  } as unknown as LibraryApi & {
    setSource: ReturnType<typeof vi.fn>;
    folders: { rescanOne: ReturnType<typeof vi.fn> };
  };
}

let host: PagesHostApi;
function Probe({ library, ask }: { library: LibraryApi; ask: (r: ConfirmRequest) => Promise<boolean> }) {
  const toasts = useToasts();
  const h = usePagesHost({ library, toasts, askConfirm: ask });
  useEffect(() => {
    host = h.api;
  });
  return <>{h.overlay}</>;
}

function mount(ask: (r: ConfirmRequest) => Promise<boolean> = async () => true) {
  const library = fakeLibrary();
  render(
    <ToastProvider>
      <Probe library={library} ask={ask} />
    </ToastProvider>,
  );
  return library;
}

const target = (n: number): CoverTarget => ({
  n,
  indices: [n - 1],
  title: `Blue · VOL.${n}`,
  path: "/lib/Blue",
  seriesTitle: "Blue",
  volCount: 3,
  series: SERIES,
});

beforeEach(() => {
  bridge.reset();
});

describe("the page editor's host", () => {
  it("after an undo moves the owner's progress back, raises the revision and re-scans it quietly", async () => {
    const library = mount();
    writeProgress({ "t:blue": { chapterIndex: 1, pageIndex: 0, read: 1, title: "Blue" } });
    bridge.reply("undo_page_edit", { seriesPath: "/lib/Blue", remap: [[1, 0, 1, 1]], chapterMap: [] });
    await act(async () => void (await host.undo("u1", null)));
    expect(bridge.callsOf("undo_page_edit")[0].args).toEqual({ undoId: "u1" });
    expect(readProgress()["t:blue"]).toMatchObject({ chapterIndex: 1, pageIndex: 1 });
    expect(host.revision).toBe(1);
    expect(library.folders.rescanOne).toHaveBeenCalledWith(SERIES, { quiet: true });
    expect(library.setSource).toHaveBeenCalled();
  });

  it("after an undo of a series no longer in the library changes nothing else", async () => {
    const library = mount();
    bridge.reply("undo_page_edit", { seriesPath: "/elsewhere/Gone", remap: [[0, 0, 0, 1]], chapterMap: [] });
    await act(async () => void (await host.undo("u2", null)));
    expect(host.revision).toBe(0);
    expect(library.folders.rescanOne).not.toHaveBeenCalled();
  });

  it("adds covers in a batch, sums it up, and undoes the covers newest first", async () => {
    const ask = vi.fn(async () => true);
    mount(ask);
    bridge
      .reply("resolve_volume_covers", [
        [2, "https://c/2.jpg"],
        [3, "https://c/3.jpg"],
      ])
      .on("volume_cover_info", (a) => ({
        editable: true,
        reason: "",
        hasCover: (a.indices as number[])[0] === 0,
        current: "",
      }))
      .on("set_volume_cover", (a) => ({
        undoId: `u${a.url}`,
        kept: 9,
        deleted: 0,
        changedFiles: 1,
        remap: [],
        chapterMap: [],
        warnings: [],
      }))
      .on("undo_page_edit", () => ({ seriesPath: "/lib/Blue", remap: [], chapterMap: [] }));
    await act(async () => host.addCovers([target(1), target(2), target(3)]));
    await act(flush);
    expect(ask).toHaveBeenCalledWith(
      expect.objectContaining({ eyebrow: "Add covers", title: "Add covers to 3 volumes?", okLabel: "Add covers" }),
    );
    expect(screen.getByText("Added 2 covers · 1 already had one or can't take one.")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Undo" })));
    await act(flush);
    expect(bridge.callsOf("undo_page_edit").map((c) => c.args)).toEqual([
      { undoId: "uhttps://c/3.jpg" },
      { undoId: "uhttps://c/2.jpg" },
    ]);
    expect(screen.getByText("Covers removed again.")).toBeTruthy();
  });

  it("reports a batch where every volume failed as an error without Undo", async () => {
    mount();
    bridge
      .reply("resolve_volume_covers", [[1, "https://c/1.jpg"]])
      .reply("volume_cover_info", { editable: true, reason: "", hasCover: false, current: "" })
      .fail("set_volume_cover", "Couldn't download the cover: 500");
    await act(async () => host.addCovers([target(1), target(2)]));
    await act(flush);
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toContain("No covers added · 1 not found on MangaDex · 1 failed.");
    expect(screen.queryByRole("button", { name: "Undo" })).toBeNull();
  });
});
