// The page editor view driven against a scripted back end: keys, the save with its confirmation and
// progress, a failed save, Cancel and a new volume.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { EditorPage, PageEditInfo, PageEditResult } from "../src/api/pageEdit";
import type { ConfirmRequest, ConfirmResult } from "../src/controls/confirm";
import { ToastProvider, useToasts } from "../src/controls/toasts";
import PageEditor from "../src/views/pages/PageEditor";
import { bridge, deferred, flush } from "./fakeBridge";

const page = (id: number, chapter: number): EditorPage => ({
  id,
  chapter,
  chapterIndex: chapter,
  pageIndex: id % 3,
  width: 800,
  height: 1200,
  name: `${id + 1}.png`,
  thumb: `reader://localhost/?t=${id}`,
  src: `reader://localhost/?p=${id}`,
});

const INFO: PageEditInfo = {
  sig: "abc",
  pages: [0, 1, 2, 3, 4, 5].map((i) => page(i, i < 3 ? 0 : 1)),
  chapters: ["Vol 01", "Vol 02"],
  chapterFiles: ["Vol 01", "Vol 02"],
  editable: true,
  reason: "",
  note: "",
};

const RESULT: PageEditResult = {
  undoId: "u1",
  kept: 6,
  deleted: 0,
  changedFiles: 1,
  remap: [],
  chapterMap: [],
  warnings: [],
};

function Editor(props: {
  ask: (r: ConfirmRequest) => Promise<ConfirmResult>;
  onClose: () => void;
  onSaved: (r: PageEditResult) => void;
}) {
  const toasts = useToasts();
  return (
    <PageEditor
      target={{ path: "/lib/S", indices: [0, 1], title: "S · Vol 01 + 1 more", label: "Vol 01 + 1 more", series: null }}
      askConfirm={props.ask}
      toasts={toasts}
      onClose={props.onClose}
      onSaved={props.onSaved}
    />
  );
}

async function open(ask: (r: ConfirmRequest) => Promise<ConfirmResult> = async () => true) {
  const onClose = vi.fn();
  const onSaved = vi.fn();
  render(
    <ToastProvider>
      <Editor ask={ask} onClose={onClose} onSaved={onSaved} />
    </ToastProvider>,
  );
  await act(flush);
  return { onClose, onSaved };
}

const tile = (id: number) => document.querySelector<HTMLElement>(`[data-tile="${id}"]`)!;
const key = (k: string, extra: KeyboardEventInit = {}) =>
  act(() => void fireEvent.keyDown(window, { key: k, ...extra }));
const saveButton = () => [...document.querySelectorAll<HTMLButtonElement>(".pln-pe-actions button")].pop()!;

beforeEach(() => {
  bridge.reset();
  bridge.reply("page_edit_info", INFO);
});

describe("the page editor view", () => {
  it("rotates, deletes and restores the selection by keys, keeps view keys from the window, and Esc clears the selection before leaving", async () => {
    const ask = vi.fn(async () => true);
    const { onClose } = await open(ask);
    expect(saveButton().disabled).toBe(true);
    fireEvent.click(tile(1));
    await key("r");
    expect(tile(1).textContent).toContain("90°");
    await key("R", { shiftKey: true });
    await key("R", { shiftKey: true });
    expect(tile(1).textContent).toContain("270°");
    await key("Delete");
    expect(tile(1).textContent).toContain("deleted");
    expect(screen.getByText("1 to delete")).toBeTruthy();
    expect(screen.getByText("5 pages", { exact: false })).toBeTruthy();
    await key("Backspace");
    expect(tile(1).textContent).not.toContain("deleted");
    const behind = vi.fn();
    window.addEventListener("keydown", behind);
    await key("4");
    window.removeEventListener("keydown", behind);
    expect(behind).not.toHaveBeenCalled();
    await key("Escape");
    expect(tile(1).getAttribute("aria-selected")).toBe("false");
    expect(onClose).not.toHaveBeenCalled();
    // Dirty now: Esc asks before it discards.
    await key("Escape");
    expect(ask).toHaveBeenCalledWith(expect.objectContaining({ title: "Discard page edits?", okLabel: "Discard" }));
    await act(flush);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("saves without asking when nothing is deleted, showing the progress, and hands the result over", async () => {
    const ask = vi.fn(async () => true);
    const { onSaved } = await open(ask);
    const gate = deferred<PageEditResult>();
    bridge.on("apply_page_edits", () => gate.promise);
    fireEvent.click(tile(4));
    fireEvent.click(tile(5), { shiftKey: true });
    await key("r");
    await act(async () => fireEvent.click(saveButton()));
    await act(flush);
    expect(ask).not.toHaveBeenCalled();
    expect(saveButton().textContent).toBe("Saving…");
    await act(async () => bridge.emit("page_edit:progress", { done: 2, total: 6, label: "2.png" }));
    expect(saveButton().textContent).toBe("Saving 2/6…");
    expect(bridge.callsOf("apply_page_edits")[0].args).toMatchObject({
      path: "/lib/S",
      indices: [0, 1],
      sig: "abc",
      title: "S · Vol 01 + 1 more",
      keep: [
        { id: 0, rotate: 0, chapter: 0 },
        { id: 1, rotate: 0, chapter: 0 },
        { id: 2, rotate: 0, chapter: 0 },
        { id: 3, rotate: 0, chapter: 1 },
        { id: 4, rotate: 90, chapter: 1 },
        { id: 5, rotate: 90, chapter: 1 },
      ],
    });
    await act(async () => gate.resolve(RESULT));
    await act(flush);
    expect(onSaved).toHaveBeenCalledWith(RESULT);
    expect(bridge.listenerCount("page_edit:progress")).toBe(0);
  });

  it("asks before deleting, and keeps the working copy with an error notice when the save fails", async () => {
    const ask = vi.fn(async () => true);
    const { onSaved } = await open(ask);
    bridge.fail("apply_page_edits", "The volume changed on disk since it was opened.");
    fireEvent.click(tile(0));
    fireEvent.click(tile(2));
    await key("Delete");
    await act(async () => fireEvent.click(saveButton()));
    await act(flush);
    expect(ask).toHaveBeenCalledWith(
      expect.objectContaining({ title: "Delete 2 pages?", okLabel: "Delete & save", danger: true }),
    );
    expect(screen.getByRole("alert").textContent).toContain("The volume changed on disk since it was opened.");
    expect(onSaved).not.toHaveBeenCalled();
    expect(tile(0).textContent).toContain("deleted");
    expect(saveButton().disabled).toBe(false);
  });

  it("splits a new volume from the selection, refusing a name already taken", async () => {
    const answers = ["Vol 02", "Vol 01a"];
    const ask = vi.fn(async (r: ConfirmRequest) => {
      expect(r.input).toEqual({ defaultValue: "Vol 01a", placeholder: "Volume name" });
      return answers.shift()!;
    });
    await open(ask);
    fireEvent.click(tile(1));
    const newVolume = async () => {
      fireEvent.click(screen.getByRole("button", { name: /Order/ }));
      await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: "New volume from here" })));
      await act(flush);
    };
    await newVolume();
    expect(screen.getByText("There's already a volume called “Vol 02”.")).toBeTruthy();
    await newVolume();
    expect(screen.getByText("NEW VOLUME")).toBeTruthy();
    expect([...document.querySelectorAll(".pln-pe-chapter-label")].map((e) => e.textContent)).toEqual([
      "Vol 01",
      "Vol 01a",
      "Vol 02",
    ]);
  });

  it("shows a load failure in place of the grid", async () => {
    bridge.fail("page_edit_info", "No pages found");
    await open();
    expect(screen.getByRole("alert").textContent).toBe("No pages found");
    expect(saveButton().disabled).toBe(true);
  });
});
