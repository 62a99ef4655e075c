// The Optimize page as a user meets it: what the cards say, the run button for each selection, CPU use, the
// max size fields, the result card's undo, and the view reached with its number key.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { Features } from "./fakes/features";
import { OptimizeState } from "../src/optimize/optimizeState";
import type { LibrarySeries } from "../src/library/types";
import { Root } from "../src/shell/Root";
import { batchWhere } from "../src/views/optimize/Cards";
import { bridge, flush } from "./fakeBridge";
import "./preloadViews";

let OptimizeView: typeof import("../src/views/optimize/OptimizeView").default;
beforeAll(async () => {
  OptimizeView = (await import("../src/views/optimize/OptimizeView")).default;
}, 60_000);

const SERIES = "/lib/Berserk";
const series = (title: string, path: string): LibrarySeries =>
  ({
    id: path,
    title,
    path,
    chapters: 3,
    vols: 0,
    read: 0,
    status: "",
    author: "",
    genre: "",
    kanji: "",
    bg: "",
  }) as LibrarySeries;

function script(cores = 8) {
  bridge.reset();
  bridge
    .reply("set_keep_awake", null)
    .reply("cpu_count", cores)
    .reply("optimize_units", [])
    .reply("analyze_images", {
      files: 6,
      total_bytes: 6000,
      average_bytes: 1000,
      dimensions: [{ width: 1800, height: 2600, files: 6 }],
    })
    .reply("preview_optimization", { samples: [], input_bytes: 100, output_bytes: 60 })
    .reply("optimize_images", {
      output_dir: `${SERIES}/optimized images (webp)`,
      files: 6,
      images: 6,
      skipped: 0,
      failed: 0,
      cancelled: false,
      input_bytes: 1000,
      output_bytes: 600,
      volumes: [],
    })
    .reply("undo_optimize", null);
}

async function page({ library = [] as LibrarySeries[], seed = true } = {}) {
  const st = new OptimizeState({ toast: () => {}, askConfirm: async () => null, logActivity: () => {} });
  if (seed) st.seedFromSeries({ path: SERIES, title: "Berserk" });
  const view = (source: LibrarySeries[]) => (
    <Features given={{ optimize: st, library: { library: { source }, covers: {} } }}>
      <OptimizeView />
    </Features>
  );
  const { rerender } = render(view(library));
  await act(() => flush());
  return { st, relibrary: (source: LibrarySeries[]) => rerender(view(source)) };
}

const runButton = () => screen.getByRole("button", { name: /^(Optimize|Resume|Pick)/ }) as HTMLButtonElement;

beforeEach(() => {
  script();
});

describe("the cards", () => {
  it("describe a source of volumes only and still let it run", async () => {
    bridge.reply("analyze_images", { files: 0, total_bytes: 0, average_bytes: 0, dimensions: [] });
    await page();
    expect(screen.getByText("No images found in this folder.")).toBeTruthy();
    expect(screen.getByText("Shows once the images are read.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Recommended" })).toBeNull();
    expect(runButton().textContent).toBe("Optimize images");
    expect(runButton().disabled).toBe(false);
  });

  it("show the size now, the recommendation pressed and the run bar's summary", async () => {
    await page();
    expect(screen.getByText("6 images · average 1000 B")).toBeTruthy();
    expect(screen.getByText("Mostly 1800×2600")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Recommended" }).getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByText(/^WEBP · q82/).textContent).toMatch(/^WEBP · q82 · ≈ /);
  });

  it.each<[string, { label: string; kind: "archive" | "folder"; volume?: boolean }[], string]>([
    [
      "chapter archives",
      [1, 2, 3, 4].map((n) => ({ label: `Chapter ${n}`, kind: "archive" })),
      "All 4 chapters will be optimized.",
    ],
    ["chapter folders", [1, 2].map((n) => ({ label: `Ch ${n}`, kind: "folder" })), "All 2 chapters will be optimized."],
    [
      "volume archives",
      [1, 2].map((n) => ({ label: `Vol 0${n}`, kind: "archive", volume: true })),
      "All 2 volumes will be optimized.",
    ],
  ])("count %s by what they are", async (_what, units, line) => {
    bridge.reply(
      "optimize_units",
      units.map((u, i) => ({ key: `u${i}`, files: 1, bytes: 10, optimized: false, ...u })),
    );
    await page();
    expect(screen.getByText(line)).toBeTruthy();
  });

  it("keep the info mark out of the heading's text", async () => {
    await page();
    const heading = screen.getByRole("img", { name: "How the estimate works" }).closest(".pln-opt-card-label");
    expect(heading?.textContent).toBe("Estimated result");
  });

  it("ask for a series without a source", async () => {
    await page({ seed: false });
    expect(screen.getByText("Pick a series to see its size.")).toBeTruthy();
    expect(screen.getByText("No library series loaded yet.")).toBeTruthy();
    expect(runButton().disabled).toBe(true);
  });
});

describe("the run button", () => {
  it("sits in a bar the tour card moves away from", async () => {
    await page();
    expect(runButton().closest("[data-tour-avoid]")).not.toBeNull();
  });

  it("names the selection it will run", async () => {
    bridge.reply("optimize_units", [
      { key: "v1", label: "Vol 01", kind: "archive", files: 1, bytes: 10, optimized: false, volume: true },
      { key: "v2", label: "Vol 02", kind: "archive", files: 1, bytes: 10, optimized: true, volume: true },
      { key: "v3", label: "Vol 03", kind: "archive", files: 1, bytes: 10, optimized: false, volume: true },
    ]);
    await page({ library: [series("Berserk", SERIES), series("Vagabond", "/lib/Vagabond")] });
    fireEvent.click(screen.getByRole("radio", { name: "Choose volumes" }));
    expect(runButton().textContent).toBe("Pick volumes to optimize");
    expect(runButton().disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Not optimized yet" }));
    expect(screen.getByText(/^Only 2 of 3 volumes/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Select all" }));
    expect(runButton().textContent).toBe("Optimize 3 selected");

    fireEvent.click(screen.getByRole("checkbox", { name: "Select Berserk" }));
    expect(runButton().textContent).toBe("Optimize 3 selected");
    fireEvent.click(screen.getByRole("checkbox", { name: "Select Vagabond" }));
    expect(runButton().textContent).toBe("Optimize selected (2)");
    expect(screen.queryByRole("radio", { name: "Choose volumes" })).toBeNull();
    expect(screen.getByText("2 selected")).toBeTruthy();
  });

  it("drops the tick of a series that left the library", async () => {
    const { relibrary } = await page({ library: [series("Berserk", SERIES), series("Vagabond", "/lib/Vagabond")] });
    fireEvent.click(screen.getByRole("checkbox", { name: "Select Berserk" }));
    fireEvent.click(screen.getByRole("checkbox", { name: "Select Vagabond" }));
    expect(runButton().textContent).toBe("Optimize selected (2)");
    relibrary([series("Berserk", SERIES)]);
    expect(screen.getByText("1 selected")).toBeTruthy();
    expect(runButton().textContent).toBe("Optimize selected (1)");
  });

  it("runs, shows the result and undoes it after the inline confirmation", async () => {
    const { st } = await page();
    fireEvent.click(runButton());
    await act(() => flush());
    expect(screen.getByText("6 images optimized · copies about 40% smaller")).toBeTruthy();
    expect(screen.getByText(`Copies written to ${SERIES}/optimized images (webp)`)).toBeTruthy();
    expect(screen.getByText(/originals are kept as they were/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Undo (delete output)" }));
    expect(screen.getByText("Delete the “optimized images (webp)” folder? Originals stay untouched.")).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.click(screen.getByRole("button", { name: "Yes, delete" }));
    await act(() => flush());
    expect(bridge.callsOf("undo_optimize").map((c) => c.args)).toEqual([
      { outputDir: `${SERIES}/optimized images (webp)` },
    ]);
    expect(st.get().result).toBeNull();
  });

  it("reads Resume after a failure, shown in the banner", async () => {
    bridge.fail("optimize_images", "No image files or CBZ/ZIP archives found.");
    await page();
    fireEvent.click(runButton());
    await act(() => flush());
    expect(screen.getByRole("alert").textContent).toContain("No image files or CBZ/ZIP archives found.");
    expect(runButton().textContent).toBe("Resume optimize");
  });
});

describe("a batch's summary", () => {
  it.each([
    [["/lib/A/optimized images (webp)"], "Copies written to /lib/A/optimized images (webp)"],
    [
      ["/lib/A/optimized images (webp)", "/lib/B/optimized images (webp)/"],
      "Copies written to “optimized images (webp)” inside each series folder",
    ],
    [
      ["/lib/A/optimized images (webp)", "/lib/B/optimized cbz (webp)"],
      "Copies written to a folder inside each series folder",
    ],
  ])("says where the copies of %j went", (dirs, text) => {
    expect(batchWhere(dirs)).toBe(text);
  });
});

describe("the history dialog", () => {
  const run = (id: string, outputDir: string, over = {}) => ({
    id,
    title: `Run ${id}`,
    path: "/lib/B",
    outputDir,
    format: "webp",
    quality: 82,
    grayscale: false,
    files: 4,
    picked: 0,
    inputBytes: 4096,
    outputBytes: 1024,
    at: Date.UTC(2026, 0, 2, 10, 30),
    ...over,
  });

  it("lists the runs and undoes a shared folder after naming the other runs saved there", async () => {
    const shared = "/lib/B/optimized cbz (webp)";
    localStorage.setItem(
      "pagelin.optimize.history",
      JSON.stringify([
        run("1", shared, { picked: 2, grayscale: true, format: "avif", quality: 45 }),
        run("2", shared),
        run("3", "/lib/C/optimized images (webp)", { files: 1, outputBytes: 5000 }),
        run("4", shared),
      ]),
    );
    await page({ seed: false });
    fireEvent.click(screen.getByRole("button", { name: "History" }));
    const dialog = screen.getByRole("dialog", { name: "Recent optimize operations" });
    expect(within(dialog).getByText("History · 4")).toBeTruthy();
    const metas = [...dialog.querySelectorAll(".pln-history-meta")].map((m) =>
      m.textContent!.split(" · ").slice(0, -1),
    );
    expect(metas[0]).toEqual(["2 picked", "AVIF q45", "gray", "\u22123.0 KB"]);
    expect(metas[2]).toEqual(["1 file", "WEBP q82"]);
    fireEvent.click(within(dialog).getAllByRole("button", { name: "Undo" })[0]);
    expect(
      within(dialog).getByText(
        "Delete the “optimized cbz (webp)” folder? Originals stay untouched. This also undoes 2 other runs saved there.",
      ),
    ).toBeTruthy();
    expect(document.activeElement).toBe(within(dialog).getByRole("button", { name: "Cancel" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "Yes, undo" }));
    await act(() => flush());
    expect(bridge.callsOf("undo_optimize").map((c) => c.args)).toEqual([{ outputDir: shared }]);
    expect(within(dialog).getByText("History · 1")).toBeTruthy();
    fireEvent.keyDown(dialog, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("says so when there is no run yet", async () => {
    await page({ seed: false });
    fireEvent.click(screen.getByRole("button", { name: "History" }));
    expect(screen.getByText("No optimize runs yet. Each finished run shows up here so you can undo it.")).toBeTruthy();
  });
});

describe("settings", () => {
  it.each<[number, string | null, string | null, string | null]>([
    [8, null, "4 of 8 cores · recommended", "7"],
    [8, "12", "7 of 8 cores", "7"],
    [2, null, "1 of 2 cores · recommended", "1"],
    [1, null, null, null],
  ])("with %i cores and %s stored, the CPU slider shows %s", async (cores, kept, text, max) => {
    script(cores);
    if (kept) localStorage.setItem("pagelin.optimize.threads", kept);
    await page();
    if (text === null) {
      expect(screen.queryByText("CPU usage")).toBeNull();
      return;
    }
    expect(screen.getByText(text)).toBeTruthy();
    expect((screen.getByRole("slider", { name: "CPU cores" }) as HTMLInputElement).max).toBe(max);
    expect(screen.queryByText(/Your PC may lag while it runs\.$/, { selector: ".pln-opt-warning" }) !== null).toBe(
      kept === "12",
    );
  });

  it("reads 0, negative numbers and text in the max size fields as no limit", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      await page();
      const width = screen.getByRole("spinbutton", { name: "Max width (px)" }) as HTMLInputElement;
      for (const typed of ["0", "-40", "abc"]) {
        fireEvent.change(width, { target: { value: "900" } });
        fireEvent.change(width, { target: { value: typed } });
        expect(width.value).toBe("");
        expect(width.placeholder).toBe("No limit");
      }
      await act(() => vi.advanceTimersByTimeAsync(450));
      expect(bridge.callsOf("preview_optimization").at(-1)?.args).toMatchObject({ maxWidth: 0 });
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("the view in the window", () => {
  it("opens with the key 4", async () => {
    render(<Root />);
    await act(() => flush());
    act(() => void fireEvent.keyDown(window, { key: "4" }));
    const heading = await screen.findByRole("heading", { name: "Optimize", level: 1 }, { timeout: 15_000 });
    expect(within(heading.closest("section")!).getByText("Choose what to optimize")).toBeTruthy();
  });
});
