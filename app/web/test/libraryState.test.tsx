// The root's library state: selection across filters, excluding and restoring, and the bulk delete.
import { act, fireEvent, render, renderHook, screen, within } from "@testing-library/react";
import { useMemo, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ConfirmRequest } from "../src/controls/confirm";
import { withDisplay } from "../src/library/series";
import type { LibrarySeries } from "../src/library/types";
import type { LibraryApi } from "../src/library/useLibrary";
import type { StickyToolbar } from "../src/browse/useStickyToolbar";
import { Features } from "./fakes/features";
import { LibraryToolbar } from "../src/views/library/LibraryToolbar";
import { useLibraryState } from "../src/browse/useLibraryState";
import { LibrarySection } from "../src/views/settings/LibrarySection";
import LibraryView from "../src/views/library/LibraryView";
import { bridge, flush } from "./fakeBridge";

beforeEach(() => bridge.reset());

const rec = (id: string, title: string, more: Partial<LibrarySeries> = {}): LibrarySeries => ({
  id,
  title,
  author: "Local files",
  genre: "Local",
  kanji: title[0]!,
  bg: "#222",
  vols: 1,
  chapters: 5,
  read: 0,
  status: "Local",
  path: `/lib/${id}`,
  rootPath: "/lib",
  ...more,
});

function setup(initial: LibrarySeries[], answer: unknown = true) {
  const asked: ConfirmRequest[] = [];
  const askConfirm = vi.fn(async (r: ConfirmRequest) => {
    asked.push(r);
    return answer as boolean;
  });
  const toasts = { push: vi.fn(() => 0), error: vi.fn(() => 0) };
  const refreshLibBytes = vi.fn(async () => {});
  const showSeries = vi.fn();
  const hook = renderHook(() => {
    const [source, setSource] = useState(initial);
    const series = useMemo(() => source.map(withDisplay), [source]);
    const library = {
      source,
      setSource,
      series,
      folders: { selectedRoot: null, roots: ["/lib"], refreshLibBytes, scanning: false, scanStatus: "" },
    } as unknown as LibraryApi;
    return { st: useLibraryState({ library, covers: {}, askConfirm, toasts, showSeries }), source, library };
  });
  return { hook, asked, toasts, refreshLibBytes, showSeries };
}

const shownIds = (h: ReturnType<typeof setup>["hook"]) => h.result.current.st.series.map((s) => s.id);

describe("selection", () => {
  it("'Select all' after a filter selects exactly the shown series", async () => {
    const { hook } = setup([rec("a", "Ash"), rec("b", "Birch"), rec("c", "Cedar")]);
    act(() => ["/lib/a", "/lib/b", "/lib/c"].forEach(hook.result.current.st.toggleSelect));
    act(() => hook.result.current.st.setQuery("bir"));
    await act(flush);
    expect(shownIds(hook)).toEqual(["b"]);
    expect(hook.result.current.st.selection.size).toBe(3);
    act(() => hook.result.current.st.selectAll());
    expect([...hook.result.current.st.selection]).toEqual(["/lib/b"]);
  });

  it("changing the sort turns the reverse off", () => {
    const { hook } = setup([rec("a", "Ash")]);
    act(() => hook.result.current.st.setReversed(true));
    act(() => hook.result.current.st.setSort("chapters"));
    expect(hook.result.current.st.reversed).toBe(false);
    expect(localStorage.getItem("pagelin.library.sort")).toBe("chapters");
  });
});

describe("a stored sort", () => {
  const sticky = { partStyle: () => ({}) } as unknown as StickyToolbar;
  const chosen = (g: HTMLElement, attr: string) =>
    within(g)
      .queryAllByRole(attr === "aria-selected" ? "option" : "radio")
      .filter((b) => b.getAttribute(attr) === "true")
      .map((b) => b.textContent);

  // An unknown stored key (written by hand) orders by title yet matches none of the choices.
  it.each([
    [null, ["a", "b", "c"], "Sort: A–Z", ["Sort: A–Z ✓"], ["Title"]],
    ["recent", ["a", "b", "c"], "Sort: A–Z", [], []],
    ["chapters", ["c", "a", "b"], "Sort: Most chapters", ["Sort: Most chapters ✓"], ["Chapters"]],
  ])(
    "%j orders %j, reads %j, highlights %j in the menu and %j in Settings",
    (stored, order, button, menu, settings) => {
      if (stored !== null) localStorage.setItem("pagelin.library.sort", stored);
      const { hook } = setup([rec("b", "Birch"), rec("c", "Cedar", { chapters: 9 }), rec("a", "Ash")]);
      const st = hook.result.current.st;
      expect(shownIds(hook)).toEqual(order);

      const bar = render(<LibraryToolbar st={st} shownCount={3} sticky={sticky} overHero={false} />);
      const sortButton = screen.getByRole("button", { name: "Sort series by" });
      expect(sortButton.textContent).toContain(button);
      fireEvent.click(sortButton);
      expect(chosen(screen.getByRole("listbox"), "aria-selected")).toEqual(menu);
      bar.unmount();

      const library = {
        libraryView: st,
        library: { folders: { roots: [], scanning: false, chooseFolder: vi.fn() } },
      };
      render(
        <Features given={{ library }}>
          <LibrarySection />
        </Features>,
      );
      expect(chosen(screen.getByRole("radiogroup", { name: "Default sort" }), "aria-checked")).toEqual(settings);
    },
  );
});

describe("exclude and restore", () => {
  it("asks, hides the series, and restoring the last one goes back to All", async () => {
    const { hook, asked, toasts } = setup([rec("a", "Ash"), rec("b", "Birch")]);
    act(() => hook.result.current.st.toggleSelect("/lib/a"));
    await act(() => hook.result.current.st.bulkExclude());
    expect(asked[0]).toMatchObject({
      eyebrow: "Exclude from library",
      title: "Exclude this series?",
      okLabel: "Exclude",
    });
    expect(JSON.parse(localStorage.getItem("pagelin.library.excluded")!)).toEqual(["/lib/a"]);
    expect(toasts.push).toHaveBeenLastCalledWith(
      "Excluded 1 series from your library. Find them under the Excluded filter.",
      "success",
    );
    await act(flush);
    expect(shownIds(hook)).toEqual(["b"]);
    expect(hook.result.current.st.counts.excluded).toBe(1);

    act(() => hook.result.current.st.setReading("excluded"));
    act(() => hook.result.current.st.toggleSelect("/lib/a"));
    act(() => hook.result.current.st.bulkRestore());
    await act(flush);
    expect(hook.result.current.st.reading).toBe("all");
    expect(hook.result.current.st.counts.excluded).toBe(0);
    expect(shownIds(hook)).toEqual(["a", "b"]);
    expect(toasts.push).toHaveBeenLastCalledWith("Added 1 series back to your library.", "success");
  });

  it("changes nothing when the confirmation is cancelled", async () => {
    const { hook } = setup([rec("a", "Ash")], false);
    act(() => hook.result.current.st.toggleSelect("/lib/a"));
    await act(() => hook.result.current.st.bulkExclude());
    expect(localStorage.getItem("pagelin.library.excluded")).toBeNull();
    expect(hook.result.current.st.selection.size).toBe(1);
  });
});

describe("bulk delete", () => {
  it("moves the series away, clears the selection and refreshes the folder size", async () => {
    bridge.on("delete_series", (a) => a.paths);
    const { hook, asked, toasts, refreshLibBytes } = setup([rec("a", "Ash"), rec("b", "Birch"), rec("c", "Cedar")]);
    act(() => ["/lib/a", "/lib/c"].forEach(hook.result.current.st.toggleSelect));
    await act(() => hook.result.current.st.bulkDelete());
    expect(asked[0]).toMatchObject({
      title: "Move 2 series to the Recycle Bin?",
      detail: "Ash · Cedar",
      okLabel: "Move to Recycle Bin",
      danger: true,
    });
    expect(bridge.callsOf("delete_series")[0]!.args).toEqual({ libraryRoots: ["/lib"], paths: ["/lib/a", "/lib/c"] });
    expect(hook.result.current.source.map((s) => s.id)).toEqual(["b"]);
    expect(hook.result.current.st.selection.size).toBe(0);
    expect(refreshLibBytes).toHaveBeenCalledWith("/lib");
    expect(toasts.push).toHaveBeenLastCalledWith("Moved 2 series to the Recycle Bin.", "success");
  });

  it("shows the back end's sentence and keeps list and selection when refused", async () => {
    bridge.fail("delete_series", "Refusing to delete outside the library");
    const { hook, toasts } = setup([rec("a", "Ash"), rec("b", "Birch")]);
    act(() => hook.result.current.st.toggleSelect("/lib/a"));
    await act(() => hook.result.current.st.bulkDelete());
    expect(toasts.error).toHaveBeenCalledWith("Refusing to delete outside the library");
    expect(hook.result.current.source.map((s) => s.id)).toEqual(["a", "b"]);
    expect([...hook.result.current.st.selection]).toEqual(["/lib/a"]);
  });

  it("lists eight titles and counts the rest", async () => {
    const list = Array.from({ length: 10 }, (_, i) => rec(`s${i}`, `T${i}`));
    const { hook, asked } = setup(list, false);
    act(() => list.forEach((s) => hook.result.current.st.toggleSelect(s.path!)));
    await act(() => hook.result.current.st.bulkDelete());
    expect(asked[0]!.detail).toBe("T0 · T1 · T2 · T3 · T4 · T5 · T6 · T7 …and 2 more");
  });
});

describe("opening", () => {
  it("refuses an offline series with the toast and opens others", () => {
    const { hook, toasts, showSeries } = setup([rec("a", "Ash", { offline: true }), rec("b", "Birch")]);
    const [a, b] = hook.result.current.st.series;
    a!.onClick();
    expect(toasts.push).toHaveBeenCalledWith(
      "Ash is on a network folder that isn't connected. Reconnect it from the library list in the sidebar.",
      "error",
    );
    expect(showSeries).not.toHaveBeenCalled();
    b!.onClick();
    a!.onStart!();
    expect(showSeries.mock.calls.map((c) => [c[0].id, c[1]])).toEqual([
      ["b", "series"],
      ["a", "reader"],
    ]);
  });

  it("keeps one card record per library record while nothing changed", () => {
    const { hook } = setup([rec("a", "Ash")]);
    const before = hook.result.current.st.series[0];
    act(() => hook.result.current.st.toggleSelect("/lib/a"));
    expect(hook.result.current.st.series[0]).toBe(before);
  });
});

describe("the banner strip", () => {
  beforeEach(() => {
    // A laid-out window: the scroll container has a size, so the spotlight's box can be measured.
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(1000);
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(800);
    vi.stubGlobal(
      "ResizeObserver",
      class {
        observe() {}
        unobserve() {}
        disconnect() {}
      },
    );
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });

  it("is hosted by the spotlight, which says so; a typed query hands it back to the root", async () => {
    const covered = (id: string, title: string) => rec(id, title, { coverImage: `https://covers.test/${id}.jpg` });
    const { hook } = setup([covered("a", "Ash"), covered("b", "Birch")]);
    const hosted: boolean[] = [];
    const tree = () => (
      <div style={{ overflowY: "auto" }}>
        <Features
          given={{
            library: { library: hook.result.current.library, libraryView: hook.result.current.st },
            frame: {
              promo: <div role="region" aria-label="Announcements" />,
              onPromoHosted: (on: boolean) => hosted.push(on),
            },
          }}
        >
          <LibraryView />
        </Features>
      </div>
    );
    const view = render(tree());
    await act(flush);
    expect(hosted.at(-1)).toBe(true);
    expect(screen.getByRole("region", { name: "Announcements" }).closest(".pln-spot-promo")).not.toBeNull();

    act(() => hook.result.current.st.setQuery("bir"));
    await act(flush);
    view.rerender(tree());
    await act(flush);
    expect(hosted.at(-1)).toBe(false);
    expect(screen.queryByRole("region", { name: "Announcements" })).toBeNull();

    view.unmount();
    expect(hosted.at(-1)).toBe(false);
  });
});
