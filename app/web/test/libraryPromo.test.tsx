// The banner strip is drawn once: inside the library's spotlight while that shows, by the root otherwise.
import { act, render, renderHook, screen } from "@testing-library/react";
import { useMemo, useState } from "react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { withDisplay } from "../src/library/series";
import type { LibrarySeries } from "../src/library/types";
import type { LibraryApi } from "../src/library/useLibrary";
import { RootContext, type RootApi } from "../src/frameState/context";
import { useLibraryState } from "../src/browse/useLibraryState";
import LibraryView from "../src/views/library/LibraryView";
import { bridge, flush } from "./fakeBridge";

const rec = (id: string, title: string): LibrarySeries => ({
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
  coverImage: `https://covers.test/${id}.jpg`,
});

beforeEach(() => {
  bridge.reset();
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

it("the spotlight hosts the strip and says so; a typed query hands it back to the root", async () => {
  const series = [rec("a", "Ash"), rec("b", "Birch")];
  const hook = renderHook(() => {
    const [source, setSource] = useState(series);
    const shown = useMemo(() => source.map(withDisplay), [source]);
    const library = {
      source,
      setSource,
      series: shown,
      folders: { selectedRoot: null, roots: ["/lib"], scanning: false, scanStatus: "" },
    } as unknown as LibraryApi;
    return {
      library,
      st: useLibraryState({ library, covers: {}, askConfirm: vi.fn(), toasts: {} as never, showSeries: vi.fn() }),
    };
  });
  const hosted: boolean[] = [];
  const root = () =>
    ({
      library: hook.result.current.library,
      libraryView: hook.result.current.st,
      promo: <div role="region" aria-label="Announcements" />,
      onPromoHosted: (on: boolean) => hosted.push(on),
    }) as unknown as RootApi;
  const view = render(
    <div style={{ overflowY: "auto" }}>
      <RootContext.Provider value={root()}>
        <LibraryView />
      </RootContext.Provider>
    </div>,
  );
  await act(flush);
  expect(hosted.at(-1)).toBe(true);
  expect(screen.getByRole("region", { name: "Announcements" }).closest(".pln-spot-promo")).not.toBeNull();

  act(() => hook.result.current.st.setQuery("bir"));
  await act(flush);
  view.rerender(
    <div style={{ overflowY: "auto" }}>
      <RootContext.Provider value={root()}>
        <LibraryView />
      </RootContext.Provider>
    </div>,
  );
  await act(flush);
  expect(hosted.at(-1)).toBe(false);
  expect(screen.queryByRole("region", { name: "Announcements" })).toBeNull();

  act(() => hook.result.current.st.setQuery(""));
  view.unmount();
  expect(hosted.at(-1)).toBe(false);
});
