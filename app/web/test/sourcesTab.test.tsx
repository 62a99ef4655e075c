// The Sources tab as drawn: the empty text with its way to Plugins, the pinned header with Unpin, and the
// comparison's details offered only where something differs.
import { fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { compare, listingOf } from "../src/discover/sourceCompare";
import type { SourceRow } from "../src/discover/useSourceRows";
import { seriesPin } from "../src/downloads/matching";
import { SourcesTab } from "../src/views/discover/SourcesTab";

beforeEach(() => localStorage.clear());

const at = { seriesId: "s1", series: { id: "s1", title: "Blue Harbor" }, plan: [] };

const plan = [
  { n: 1, chapters: [1, 2, 3] },
  { n: 2, chapters: [4, 5, 6] },
];
const row = (id: string, name: string, numbers: number[]): SourceRow => {
  const listing = listingOf(numbers.map((n) => ({ name: `Chapter ${n}`, chapter_number: n })));
  return {
    source: { id, name, lang: "en", display_name: name, icon_url: "", base_url: "" },
    state: "found",
    match: { mangaId: Number(id), matchTitle: "Blue Harbor", url: "" },
    listing,
    comparison: compare(plan, listing),
  };
};

describe("the Sources tab", () => {
  it("without sources, points to Plugins", () => {
    const onPlugins = vi.fn();
    render(<SourcesTab {...at} rows={[]} pin={null} hasPlan onRefresh={() => {}} onPlugins={onPlugins} />);
    fireEvent.click(screen.getByRole("button", { name: "Plugins" }));
    expect(onPlugins).toHaveBeenCalled();
  });

  it("offers details where the source differs, and pins a source", () => {
    const rows = [row("1", "Alpha", [1, 2, 3, 4, 5, 6]), row("2", "Beta", [1, 2, 3, 4, 7])];
    render(<SourcesTab {...at} rows={rows} pin={null} hasPlan onRefresh={() => {}} onPlugins={() => {}} />);
    const alpha = screen.getByRole("listitem", { name: "Alpha" });
    const beta = screen.getByRole("listitem", { name: "Beta" });
    expect(within(alpha).queryByRole("button", { name: "Details" })).toBeNull();
    fireEvent.click(within(beta).getByRole("button", { name: "Details" }));
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("Missing: ch. 5, 6")).toBeTruthy();
    expect(within(dialog).getByText("Not in the plan: ch. 7")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Close" }));
    fireEvent.click(within(alpha).getByRole("button", { name: "Use this source" }));
    expect(seriesPin("s1")).toEqual({ sourceId: "1", mangaId: 1, matchTitle: "Blue Harbor" });
  });

  it("names the pinned source in the header and unpins it", () => {
    const pin = { sourceId: "2", mangaId: 2, matchTitle: "Blue Harbor" };
    localStorage.setItem("pagelin.downloads.seriesSource", JSON.stringify({ s1: pin }));
    const rows = [row("1", "Alpha", [1]), row("2", "Beta", [1])];
    render(<SourcesTab {...at} rows={rows} pin={pin} hasPlan onRefresh={() => {}} onPlugins={() => {}} />);
    expect(screen.getByText("2 sources · pinned to Beta")).toBeTruthy();
    expect(
      within(screen.getByRole("listitem", { name: "Beta" })).queryByRole("button", { name: "Use this source" }),
    ).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Unpin" }));
    expect(seriesPin("s1")).toBeNull();
  });
});
