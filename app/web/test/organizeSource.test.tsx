// Organize's list of library series: each row's chapter count and its folder button; a series sent from its
// series view.
import { act, render, renderHook, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useOrganizePage, type OrganizePage, type PathSeries } from "../src/organize/useOrganizePage";
import { configureOrganize, organizeSeriesFolder, organizeState } from "../src/organize/useOrganize";
import { EMPTY_CATALOGUE } from "../src/organize/catalogue";
import { titleKeyOf as titleKey } from "../src/library/titleKey";
import { bridge, flush } from "./fakeBridge";
import { ROOT_KEY } from "../src/store/keys";
import { SourcePanel } from "../src/views/organize/SourcePanel";

const series = (title: string, chapters: number): PathSeries =>
  ({ id: title, title, chapters, path: `/lib/${title}`, bg: "#223" }) as PathSeries;

describe("Organize's series list", () => {
  it("counts each series' chapters in agreement and draws the folder button as an icon", () => {
    const loose = [series("One Shot", 1), series("Harbor", 3)];
    const list = {
      withPath: loose,
      loose,
      done: [],
      shown: (l: PathSeries[]) => l,
      ticked: [],
      query: "",
      setQuery: vi.fn(),
      setTicks: vi.fn(),
      toggle: vi.fn(),
      formatsOf: () => [],
      sourceLine: "/lib",
    } as unknown as OrganizePage["list"];
    render(<SourcePanel list={list} working={false} covers={{}} onBrowse={vi.fn()} />);
    const row = (title: string) => screen.getByText(title).closest(".pln-org-row") as HTMLElement;
    expect(within(row("One Shot")).getByText("1 chapter")).toBeTruthy();
    expect(within(row("Harbor")).getByText("3 chapters")).toBeTruthy();
    const folder = screen.getByRole("button", { name: "Open folder for One Shot" });
    expect(folder.textContent).toBe("");
    expect(folder.querySelector("svg.pln-icon")).toBeTruthy();
  });
});

describe("a series sent to Organize from its series view", () => {
  const moss = { ...series("Moss Line", 12), volumePlan: undefined } as PathSeries;
  beforeEach(() => {
    bridge.reset();
    bridge
      .reply("chapter_count", 12)
      .reply("plan_completeness", [])
      .reply("organize_candidates", [])
      .reply("scan_library_stat", []);
  });

  it("becomes the source with no catalogue entry, and the page opens with it ticked", async () => {
    organizeSeriesFolder("Moss Line", moss.path);
    expect(organizeState().get()).toMatchObject({ orgPath: moss.path, override: null });
    const page = renderHook(() =>
      useOrganizePage({
        series: [series("Harbor", 3), moss],
        firstRoot: "/lib",
        openSeriesPath: undefined,
        toast: vi.fn(),
      }),
    );
    expect(page.result.current.list.ticked).toEqual([moss.path]);
    expect(page.result.current.source.cardSub).toBe("12 chapters selected");
    // The library root did not replace the chosen series.
    await act(flush);
    expect(organizeState().get().orgPath).toBe(moss.path);
  });

  it("goes through the catalogue entry that has the title's key", async () => {
    const entry = { id: "c9", title: "Moss Line", volumePlan: [{ n: 1, chapters: [1, 2] }] };
    configureOrganize({ catalogue: { ...EMPTY_CATALOGUE, match: (t) => (titleKey(t) === "mossline" ? entry : null) } });
    organizeSeriesFolder("MOSS LINE!", moss.path);
    await act(flush);
    expect(organizeState().get()).toMatchObject({ orgPath: moss.path, override: entry });
    configureOrganize({ catalogue: EMPTY_CATALOGUE });
  });
});

describe("a folder that isn't there", () => {
  beforeEach(() => {
    bridge.reset();
    organizeState().clearOrgSelection();
    bridge
      .reply("plan_completeness", [])
      .reply("organize_candidates", [])
      .on("chapter_count", ({ path }) => (path === "/lib/Empty" ? 0 : 7))
      .on("scan_library_stat", ({ root }) => {
        if (String(root).startsWith("/gone")) throw `Not a folder: ${root}`;
        return [];
      });
  });
  const page = (firstRoot?: string) =>
    renderHook(() => useOrganizePage({ series: [], firstRoot, openSeriesPath: undefined, toast: vi.fn() }));

  it("is no source: choosing it says Folder not found and leaves nothing to run", async () => {
    const p = page("/lib");
    await act(() => organizeState().selectOrgFolder("/gone/Manga"));
    expect(organizeState().get()).toMatchObject({ orgPath: "", orgError: "Folder not found: /gone/Manga" });
    expect(p.result.current.runBar.runEnabled).toBe(false);
  });

  it("is no default when the library root is gone", async () => {
    localStorage.setItem(ROOT_KEY, "/gone/Manga");
    page("/gone/Manga");
    await act(flush);
    expect(organizeState().get()).toMatchObject({ orgRootPath: "", orgPath: "", orgError: "" });
    localStorage.removeItem(ROOT_KEY);
  });

  it.each<[string, string, boolean]>([
    ["a folder with chapters", "/lib/Seven", true],
    ["a folder without any", "/lib/Empty", false],
  ])("runs on %s only when there is something to do", async (_what, folder, enabled) => {
    const p = page();
    await act(() => organizeState().selectOrgFolder(folder, false, false));
    expect(p.result.current.runBar.runEnabled).toBe(enabled);
  });
});
