// A source's other entries: the eight best of the automatic search or the first twelve for a typed name,
// each with its comparison, the current match marked, and the one picked pinned.
import { fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { seriesPin } from "../src/downloads/matching";
import { OtherMatches } from "../src/views/discover/OtherMatches";
import { bridge } from "./fakeBridge";

const source = { id: "a", name: "Alpha", lang: "en", display_name: "Alpha", icon_url: "", base_url: "" };
const series = { id: "s1", title: "Blue Harbor" };
const plan = [{ n: 1, chapters: [1, 2, 3] }];
const results = Array.from({ length: 15 }, (_, i) => ({
  id: i + 1,
  title: i === 0 ? "Blue Harbor" : `Blue Harbor ${i + 1}`,
  url: `/m/${i + 1}`,
  thumbnail_url: "",
  in_library: false,
}));

beforeEach(() => {
  localStorage.clear();
  bridge
    .on("suwayomi_search", ({ query }) => (query === "Nowhere" ? [] : results))
    .on("suwayomi_chapter_pages", ({ mangaId }) =>
      (mangaId === 1 ? [1, 2, 3] : [1]).map((n) => ({ number: n, name: `Chapter ${n}`, page_count: 1 })),
    );
});

const entries = () => screen.getAllByRole("listitem");

describe("other matches on a source", () => {
  it("lists the eight best found automatically, compared, with the current match marked, and pins a pick", async () => {
    render(<OtherMatches source={source} series={series} seriesId="s1" plan={plan} current={1} />);
    expect(screen.getByText("Searching…")).toBeTruthy();
    await screen.findByRole("listitem", { name: "Blue Harbor" });
    expect(entries()).toHaveLength(8);
    const first = screen.getByRole("listitem", { name: "Blue Harbor" });
    expect(within(first).getByText("Blue Harbor · current match")).toBeTruthy();
    expect(within(first).getByText("Matches the plan")).toBeTruthy();
    expect(within(screen.getByRole("listitem", { name: "Blue Harbor 2" })).getByText("2 missing")).toBeTruthy();
    fireEvent.click(
      within(screen.getByRole("listitem", { name: "Blue Harbor 2" })).getByRole("button", { name: "Use this one" }),
    );
    expect(seriesPin("s1")).toEqual({ sourceId: "a", mangaId: 2, matchTitle: "Blue Harbor 2" });
  });

  it("lists twelve for a typed name, and says when a name finds nothing", async () => {
    render(<OtherMatches source={source} series={series} seriesId="s1" plan={plan} current={null} />);
    expect(
      screen.getByText("Search Alpha by another name: the Japanese or romaji title, or a shorter one."),
    ).toBeTruthy();
    const field = screen.getByRole("searchbox", { name: "Search Alpha" });
    fireEvent.change(field, { target: { value: "Aoi Minato" } });
    fireEvent.submit(field);
    await screen.findByRole("listitem", { name: "Blue Harbor 12" });
    expect(entries()).toHaveLength(12);
    fireEvent.change(field, { target: { value: "Nowhere" } });
    fireEvent.submit(field);
    await screen.findByText("Nothing found. Try another name.");
  });
});
