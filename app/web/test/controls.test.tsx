// The confirmation dialog, the focus trap, the dropdown, the formatters and the platform detection.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { ConfirmDialog } from "../src/controls/ConfirmDialog";
import { useConfirmState, type ConfirmRequest, type ConfirmResult } from "../src/controls/confirm";
import { DropdownSelect } from "../src/controls/DropdownSelect";
import { useModalDialog } from "../src/controls/focusTrap";
import { compareTitles, counted, formatBytes, formatDuration, plural } from "../src/controls/format";
import { detectPlatform } from "../src/controls/platform";

function Host({ onReady }: { onReady: (ask: (r: ConfirmRequest) => Promise<ConfirmResult>) => void }) {
  const { confirmDialog, askConfirm, closeConfirm } = useConfirmState();
  onReady(askConfirm);
  return confirmDialog ? (
    <ConfirmDialog key={confirmDialog.id} request={confirmDialog.request} onClose={closeConfirm} />
  ) : null;
}

async function ask(request: ConfirmRequest) {
  let askFn!: (r: ConfirmRequest) => Promise<ConfirmResult>;
  render(<Host onReady={(a) => (askFn = a)} />);
  let result!: Promise<ConfirmResult>;
  act(() => {
    result = askFn(request);
  });
  return { result, ask: () => askFn };
}

const dialog = () => screen.getByRole("dialog");
const button = (name: string) => screen.getByRole("button", { name });

describe("the confirmation dialog", () => {
  it("resolves false on the backdrop and true on Enter in the card", async () => {
    let { result } = await ask({ title: "Remove the folder?" });
    expect(document.querySelector(".pln-confirm-eyebrow")!.textContent).toBe("Confirm");
    fireEvent.mouseDown(dialog().parentElement!);
    expect(await result).toBe(false);

    ({ result } = await ask({ title: "Remove the folder?", danger: true }));
    expect(document.querySelector(".pln-confirm-eyebrow")!.textContent).toBe("Confirm removal");
    fireEvent.keyDown(dialog(), { key: "Enter" });
    expect(await result).toBe(true);
  });

  it.each([
    ["a removal, on the safe button", { danger: true }, "Keep"],
    ["a plain question, on its answer", {}, "Delete"],
  ])("opens %s", async (_, over, focused) => {
    await ask({ title: "Delete?", okLabel: "Delete", cancelLabel: "Keep", ...over });
    expect(document.activeElement).toBe(button(focused));
  });

  it("cancels when Enter lands on the cancel button", async () => {
    const { result } = await ask({ title: "Delete?", okLabel: "Delete", cancelLabel: "Keep" });
    const keep = button("Keep");
    keep.focus();
    fireEvent.keyDown(keep, { key: "Enter" });
    fireEvent.click(keep); // the button's own action
    expect(await result).toBe(false);
  });

  it("asks for a name: spaces only cannot be confirmed, a word is trimmed", async () => {
    const { result } = await ask({ title: "Name the drawer", input: { placeholder: "Name" } });
    expect(screen.getByText("Enter a name")).toBeTruthy();
    const field = screen.getByPlaceholderText("Name") as HTMLInputElement;
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: "   " } });
    expect((button("Confirm") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.change(field, { target: { value: "  Tools  " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(await result).toBe("Tools");
  });

  it("answers a check box request with its state, and cancelled as unchecked", async () => {
    let { result } = await ask({ title: "Clear?", checkbox: { label: "Also thumbnails" } });
    fireEvent.click(screen.getByRole("checkbox"));
    fireEvent.click(button("Confirm"));
    expect(await result).toEqual({ confirmed: true, checked: true });
    ({ result } = await ask({ title: "Clear?", checkbox: { label: "Also thumbnails", defaultChecked: true } }));
    fireEvent.keyDown(dialog(), { key: "Escape" });
    expect(await result).toEqual({ confirmed: false, checked: false });
  });

  it("picks volumes, and goes back to the plain label when none is picked", async () => {
    const volumes = [
      { n: 2, chapters: [9, 10, 11], sizeBytes: 1536 },
      { n: 1, chapters: [1, 8], sizeBytes: 1048576 },
    ];
    let { result } = await ask({ title: "Download?", volumes, okLabel: "Download all" });
    fireEvent.click(button("Choose volumes"));
    expect(screen.getByText("Vol. 02")).toBeTruthy();
    expect(screen.getByText("Ch. 9-11")).toBeTruthy();
    expect(screen.getByText("1.0 MB")).toBeTruthy();
    fireEvent.click(button("All"));
    expect(button("Download 2 volumes")).toBeTruthy();
    fireEvent.click(button("None"));
    fireEvent.click(button("Download all"));
    expect(await result).toEqual({ confirmed: true, checked: false, volumes: null });

    ({ result } = await ask({ title: "Download?", volumes, okLabel: "Download all" }));
    fireEvent.click(button("Choose volumes"));
    fireEvent.click(screen.getByText("Vol. 02"));
    fireEvent.click(screen.getByText("Vol. 01"));
    expect(screen.getByText("Select volumes · 2")).toBeTruthy();
    fireEvent.click(button("Download 2 volumes"));
    expect(await result).toEqual({ confirmed: true, checked: false, volumes: [1, 2] });
  });

  it("lets extra content block confirming and confirm with its own fields", async () => {
    const { result } = await ask({
      title: "Send?",
      extra: ({ setBlocked, confirmWith }) => (
        <div>
          <button onClick={() => setBlocked(true)}>block</button>
          <button onClick={() => confirmWith({ device: "phone" })}>to phone</button>
        </div>
      ),
    });
    fireEvent.click(button("block"));
    expect((button("Confirm") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(button("to phone"));
    expect(await result).toEqual({ confirmed: true, checked: false, volumes: null, device: "phone" });
  });

  it("answers an earlier request as cancelled when a newer one replaces it", async () => {
    const { result, ask: askFn } = await ask({ title: "First", input: {} });
    let second!: Promise<ConfirmResult>;
    act(() => {
      second = askFn()({ title: "Second" });
    });
    expect(await result).toBeNull();
    expect(screen.getByText("Second")).toBeTruthy();
    fireEvent.click(button("Confirm"));
    expect(await second).toBe(true);
  });
});

function Modal({ name, children }: { name: string; children?: React.ReactNode }) {
  const { titleId, dialogProps } = useModalDialog();
  return (
    <div {...dialogProps}>
      <h2 id={titleId}>{name}</h2>
      {children}
    </div>
  );
}

function Nested() {
  const [inner, setInner] = useState(false);
  return (
    <Modal name="Outer">
      <button onClick={() => setInner(true)}>open inner</button>
      <button>outer last</button>
      {inner && (
        <Modal name="Inner">
          <button>inner first</button>
          <button onClick={() => setInner(false)}>inner close</button>
        </Modal>
      )}
    </Modal>
  );
}

describe("the focus trap", () => {
  it("cycles Tab inside the upper of two dialogs and gives the focus back when it closes", () => {
    render(<Nested />);
    const opener = button("open inner");
    opener.focus();
    fireEvent.click(opener);
    const inner = screen.getByRole("dialog", { name: "Inner" });
    expect(document.activeElement).toBe(inner);
    fireEvent.keyDown(inner, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(button("inner close"));
    button("outer last").focus(); // focus escaped: the next Tab brings it back
    fireEvent.keyDown(document.activeElement!, { key: "Tab" });
    expect(document.activeElement).toBe(button("inner first"));
    button("inner close").focus();
    fireEvent.keyDown(document.activeElement!, { key: "Tab" });
    expect(document.activeElement).toBe(button("inner first"));
    fireEvent.keyDown(document.activeElement!, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(button("inner close"));
    fireEvent.click(button("inner close"));
    expect(document.activeElement).toBe(opener);
  });
});

describe("the dropdown select", () => {
  const options = [
    { value: "a", label: "Alpha" },
    { value: "b", label: "Beta", disabled: true },
    { value: 3, label: "Three" },
  ];

  it("shows the placeholder for an unknown value and keeps the list open on a disabled option", () => {
    const onChange = vi.fn();
    render(<DropdownSelect value="zzz" options={options} onChange={onChange} ariaLabel="Pick" />);
    const opener = screen.getByRole("button", { name: "Pick" });
    expect(opener.textContent).toContain("Select…");
    fireEvent.click(opener);
    fireEvent.click(screen.getByRole("option", { name: "Beta" }));
    expect(onChange).not.toHaveBeenCalled();
    expect(screen.getByRole("listbox")).toBeTruthy();
    fireEvent.click(screen.getByRole("option", { name: "Three" }));
    expect(onChange).toHaveBeenCalledWith(3);
    expect(opener.getAttribute("aria-expanded")).toBe("false");
  });

  it("marks the option whose value matches as text, and closes on Escape", () => {
    render(<DropdownSelect value="3" options={options} onChange={() => {}} ariaLabel="Pick" />);
    const opener = screen.getByRole("button", { name: "Pick" });
    expect(opener.textContent).toContain("Three");
    fireEvent.click(opener);
    expect(screen.getByRole("option", { name: /Three/ }).getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(document, { key: "Escape" });
    expect(opener.getAttribute("aria-expanded")).toBe("false");
  });
});

describe("formatters", () => {
  it("formats sizes, durations, plurals and titles", () => {
    const bytes: [unknown, string][] = [
      [1536, "2 KB"],
      [1048576, "1.0 MB"],
      [1073741824 * 2.25, "2.3 GB"],
      [0, ""],
      [-5, ""],
      ["12", ""],
      [NaN, ""],
    ];
    for (const [n, want] of bytes) expect(formatBytes(n), String(n)).toBe(want);
    const durations: [number, string][] = [
      [400, "<1s"],
      [61000, "1m 01s"],
      [3723000, "1h 02m"],
      [-5000, "<1s"],
      [59400, "59s"],
    ];
    for (const [ms, want] of durations) expect(formatDuration(ms), String(ms)).toBe(want);
    expect([plural(1, "volume"), plural(0, "volume"), plural(2, "copy", "copies"), plural(NaN, "page")]).toEqual([
      "volume",
      "volumes",
      "copies",
      "pages",
    ]);
    expect([
      counted(1, "chapter"),
      counted(0, "chapter"),
      counted(1, "copy", "copies"),
      counted(4, "copy", "copies"),
    ]).toEqual(["1 chapter", "0 chapters", "1 copy", "4 copies"]);
    expect(["b", null, "a"].sort(compareTitles)).toEqual([null, "a", "b"]);
  });

  it("detects the platform, preferring the stored one", () => {
    const win = "Mozilla/5.0 (Windows NT 10.0; Win64; x64)";
    expect(detectPlatform("linux", win)).toBe("linux");
    expect(detectPlatform(null, win)).toBe("windows");
    expect(detectPlatform("amiga", "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)")).toBe("mac");
    expect(detectPlatform(null, "Mozilla/5.0 (X11; Linux x86_64)")).toBe("linux");
    expect(detectPlatform(null, "Mozilla/5.0 (Linux; Android 14)")).toBe("windows");
  });
});
