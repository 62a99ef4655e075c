// Organize's list of library series: each row's chapter count and its folder button.
import { render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { OrganizePage, PathSeries } from "../src/organize/useOrganizePage";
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
