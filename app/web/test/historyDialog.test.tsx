// The shared run-history dialog: listing, the inline undo confirmation and every way of closing it.
import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { HistoryDialog, type HistoryEntry } from "../src/controls/HistoryDialog";

const runs: HistoryEntry[] = [
  { id: "b", title: "Berserk · 2 volumes", at: Date.UTC(2026, 0, 2, 10, 30) },
  { id: "a", title: "Akira · 1 volume", at: Date.UTC(2026, 0, 1, 9, 0) },
];

function show(props: Partial<Parameters<typeof HistoryDialog<HistoryEntry>>[0]> = {}) {
  const onUndo = vi.fn();
  const onClose = vi.fn();
  render(<HistoryDialog history={runs} onUndo={onUndo} onClose={onClose} heading="Organize runs" {...props} />);
  return { onUndo, onClose };
}

const button = (name: string) => screen.getByRole("button", { name });
const rows = () => [...document.querySelectorAll(".pln-history-row")];

describe("the history dialog", () => {
  it("lists the runs with the count, heading, note and a default local date meta line", () => {
    show({ note: "Undo deletes the files a run wrote." });
    expect(screen.getByText("History · 2")).toBeTruthy();
    expect(screen.getByRole("dialog", { name: "Organize runs" })).toBeTruthy();
    expect(screen.getByText("Undo deletes the files a run wrote.")).toBeTruthy();
    expect(rows().map((r) => r.querySelector(".pln-history-title")!.textContent)).toEqual([
      "Berserk · 2 volumes",
      "Akira · 1 volume",
    ]);
    expect(rows()[0].querySelector(".pln-history-meta")!.textContent).toBe(new Date(runs[0].at).toLocaleString());
  });

  it("uses the given meta line and confirmation text", () => {
    show({ meta: (e) => `meta ${e.id}`, confirmText: (e) => `Delete what ${e.title} wrote?` });
    expect(screen.getByText("meta a")).toBeTruthy();
    fireEvent.click(screen.getAllByRole("button", { name: "Undo" })[1]);
    expect(screen.getByText("Delete what Akira · 1 volume wrote?")).toBeTruthy();
  });

  it("undoes only after the inline confirmation, and Cancel keeps the run", () => {
    const { onUndo, onClose } = show();
    fireEvent.click(screen.getAllByRole("button", { name: "Undo" })[0]);
    expect(screen.getByText("Undo this run?")).toBeTruthy();
    expect(screen.getAllByRole("button", { name: "Undo" })).toHaveLength(1);
    fireEvent.click(button("Cancel"));
    expect(screen.queryByText("Undo this run?")).toBeNull();
    expect(onUndo).not.toHaveBeenCalled();

    fireEvent.click(screen.getAllByRole("button", { name: "Undo" })[1]);
    fireEvent.click(button("Yes, undo"));
    expect(onUndo).toHaveBeenCalledExactlyOnceWith(runs[1]);
    expect(onClose).not.toHaveBeenCalled();
  });

  it("Escape first closes an open confirmation, then the dialog", () => {
    const { onClose } = show();
    fireEvent.click(screen.getAllByRole("button", { name: "Undo" })[0]);
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(screen.queryByText("Undo this run?")).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["Close", () => fireEvent.click(button("Close"))],
    ["a press outside", () => fireEvent.mouseDown(screen.getByRole("dialog").parentElement!)],
  ])("closes on %s, not on a press inside", (_, act) => {
    const { onClose } = show();
    fireEvent.mouseDown(screen.getByRole("dialog"));
    expect(onClose).not.toHaveBeenCalled();
    act();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("with no runs shows the empty text, and without one closes by itself", () => {
    const { onClose } = show({ history: [], emptyText: "No runs yet." });
    expect(screen.getByText("History · 0")).toBeTruthy();
    expect(screen.getByText("No runs yet.")).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();

    const second = show({ history: [] });
    expect(second.onClose).toHaveBeenCalledTimes(1);
  });
});
