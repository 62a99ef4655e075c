// A library series that the catalogue holds: the "Pagelin" chip opens its page on the product site, and the
// Related and Similar tabs list catalogue series that open in Discover; while Suwayomi runs, a chip per
// source finds the series there.
import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { CatalogueSeries } from "../src/catalog/types";
import { discoverState } from "../src/discover/discoverState";
import type { SeriesInputs } from "../src/frameState/context";
import { Features, type GivenFeatures } from "./fakes/features";
import { withDisplay } from "../src/library/series";
import type { LibrarySeries } from "../src/library/types";
import { buildVolumeRows } from "../src/library/volumeRows";
import SeriesView from "../src/views/series/SeriesView";
import { bridge } from "./fakeBridge";

const cur: LibrarySeries = {
  id: "s1",
  title: "Blue Harbor",
  author: "Local files",
  genre: "Local",
  kanji: "B",
  bg: "#333",
  vols: 1,
  chapters: 3,
  read: 0,
  status: "Local",
  path: "/lib/Blue Harbor",
};

function show(list: CatalogueSeries[], more: GivenFeatures = {}) {
  const inputs = {
    cur: withDisplay(cur),
    volumes: buildVolumeRows(cur, null, null),
    rescanning: false,
  } as unknown as SeriesInputs;
  const openView = vi.fn();
  render(
    <Features
      given={{
        library: { seriesInputs: inputs, library: { series: [] } },
        catalogue: { list },
        nav: { openView },
        ...more,
      }}
    >
      <SeriesView />
    </Features>,
  );
  return { openView };
}

describe("the series view's catalogue side", () => {
  it("offers nothing for a series the catalogue lacks", () => {
    show([{ id: "9", title: "Other", genres: ["Drama"] }]);
    expect(screen.queryByRole("button", { name: /Pagelin/ })).toBeNull();
    expect(screen.queryByRole("tab", { name: /Related|Similar/ })).toBeNull();
  });

  it("opens the series' site page and sends a related series to Discover", async () => {
    const opened: unknown[] = [];
    bridge.on("plugin:opener|open_url", (args: unknown) => {
      opened.push(args);
      return null;
    });
    const { openView } = show([
      { id: "1", title: "Blue Harbor", author: "Ann", genres: ["Drama"] },
      { id: "2", title: "Blue Harbor: Tides", genres: ["Action"] },
      { id: "3", title: "Gray Sea", genres: ["Drama"] },
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Pagelin ↗" }));
    await vi.waitFor(() => expect(JSON.stringify(opened)).toContain("/series/blue-harbor-1"));
    fireEvent.click(screen.getByRole("tab", { name: "Similar 1" }));
    const panel = screen.getByRole("tabpanel");
    fireEvent.click(within(panel).getByRole("button", { name: /Gray Sea/ }));
    expect(discoverState().openId).toBe("3");
    expect(openView).toHaveBeenCalledWith("discover");
    fireEvent.click(screen.getByRole("tab", { name: "Related 1" }));
    expect(within(screen.getByRole("tabpanel")).getByText("Blue Harbor: Tides")).toBeTruthy();
  });
});

describe("the series view's source chips", () => {
  const source = (id: string, name: string, lang = "en") => ({
    id,
    name,
    lang,
    display_name: `${name} (${lang})`,
    icon_url: "",
    base_url: `https://${name.toLowerCase()}.test`,
  });
  function withSources(
    connected: boolean,
    find: (id: string) => { mangaId: number; matchTitle: string; url: string } | null,
  ) {
    bridge
      .reply("suwayomi_ping", { connected, version: null, sources: 2, message: "" })
      .reply("suwayomi_sources", [source("1", "Alpha", "fr"), source("2", "Alpha"), source("3", "Beta")]);
    const matcher = { find: async (id: string) => find(id) };
    return { actions: { matcher } };
  }

  it.each([
    ["a running server: one chip per name", true, ["Pagelin ↗", "Alpha ↗", "Beta ↗"]],
    ["a server that isn't answering: no source chips", false, ["Pagelin ↗"]],
  ])("%s", async (_, connected, chips) => {
    const downloads = withSources(connected, () => null);
    show([{ id: "1", title: "Blue Harbor" }], { downloads });
    if (connected) await screen.findByRole("button", { name: "Beta ↗" });
    else await vi.waitFor(() => expect(bridge.callsOf("suwayomi_ping").length).toBe(1));
    const links = screen.getAllByRole("button").filter((b) => b.classList.contains("pln-series-link"));
    expect(links.map((b) => b.textContent)).toEqual(chips);
  });

  it("opens the match on its source, and says when a source lacks the series", async () => {
    const opened: unknown[] = [];
    bridge.on("plugin:opener|open_url", (args: unknown) => {
      opened.push(args);
      return null;
    });
    const downloads = withSources(true, (id) =>
      id === "2" ? { mangaId: 7, matchTitle: "Blue Harbor", url: "/title/7" } : null,
    );
    show([{ id: "1", title: "Blue Harbor" }], { downloads });
    fireEvent.click(await screen.findByRole("button", { name: "Alpha ↗" }));
    await vi.waitFor(() => expect(JSON.stringify(opened)).toContain("https://alpha.test/title/7"));
    fireEvent.click(screen.getByRole("button", { name: "Beta ↗" }));
    const gone = await screen.findByRole("button", { name: "Not found" });
    expect(gone.title).toBe("Beta — this series wasn't found on this source");
  });
});
