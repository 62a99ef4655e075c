// The room's screens in the reader: the lobby's waiting screen, the mode and layout choices, Up next.
import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { RoomChoices } from "../src/views/reader/room/RoomChoices";
import { RoomLobby } from "../src/views/reader/room/RoomLobby";
import { RoomUpNext, type RoomUpNextProps } from "../src/views/reader/room/RoomUpNext";

const members = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `m${i}`, name: `Reader ${i}` }));

describe("the lobby's waiting screen", () => {
  it("shows eight avatars and the rest as a count; the host starts, the others wait", () => {
    const onStart = vi.fn();
    const base = {
      cover: "",
      series: "Blue Period",
      label: "Vol. 2",
      summary: "All 11 readers have it.",
      hostName: "Mika",
      onStart,
    };
    const { rerender } = render(<RoomLobby {...base} members={members(11)} isHost />);
    expect(screen.getAllByTitle(/^Reader/)).toHaveLength(8);
    expect(screen.getByText("+3")).toBeTruthy();
    expect(screen.getByText("11 here")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Start reading" }));
    expect(onStart).toHaveBeenCalledOnce();
    rerender(<RoomLobby {...base} members={members(2)} isHost={false} />);
    expect(screen.getByText("Waiting for Mika to start…")).toBeTruthy();
    expect(screen.queryByRole("button")).toBeNull();
    expect(screen.getByText("Up next")).toBeTruthy();
  });
});

describe("the room's mode and layout", () => {
  const base = { secs: 45, layout: "" as const, readyLine: "", deadline: null, onMode: vi.fn(), onLayout: vi.fn() };
  it("lets the host pick a period, keeping an unusual current one offered", () => {
    const onMode = vi.fn();
    render(<RoomChoices {...base} secs={25} isHost mode="timed" onMode={onMode} />);
    expect(screen.getByRole("radio", { name: "25 s" })).toBeTruthy();
    fireEvent.click(screen.getByRole("radio", { name: "1.5 min" }));
    expect(onMode).toHaveBeenCalledWith("timed", 90);
  });

  it("shows others the host's choices read-only", () => {
    render(<RoomChoices {...base} isHost={false} mode="ready" layout="double" readyLine="1 of 3 ready · 1 away" />);
    expect(screen.queryByRole("radio")).toBeNull();
    expect(screen.getByText("Turning pages · the host decides")).toBeTruthy();
    expect(screen.getByText("Two pages")).toBeTruthy();
    expect(screen.getByText("1 of 3 ready · 1 away")).toBeTruthy();
  });
});

describe("Up next", () => {
  const props = (over: Partial<RoomUpNextProps> = {}): RoomUpNextProps => ({
    isHost: false,
    you: "me",
    host: "h",
    series: "Blue Period",
    chapter: 0,
    volumes: Array.from({ length: 9 }, (_, i) => ({ n: i + 1, startIndex: i })),
    chapters: [],
    library: [{ title: "Blue Period" }, { title: "Other" }],
    queue: [],
    suggestions: [],
    onAdd: vi.fn(),
    onRemove: vi.fn(),
    onMove: vi.fn(),
    onStart: vi.fn(),
    onVote: vi.fn(),
    onAccept: vi.fn(),
    onDrop: vi.fn(),
    notify: vi.fn(),
    ...over,
  });

  it("offers six volumes and the rest behind +<n> more…", () => {
    const p = props();
    render(<RoomUpNext {...p} />);
    expect(screen.getByRole("button", { name: "Vol. 7" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Vol. 8" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "+2 more…" }));
    fireEvent.click(screen.getByRole("button", { name: "Vol. 9" }));
    expect(p.onAdd).toHaveBeenCalledWith({ series: "Blue Period", volume: 9, label: "Vol. 9" });
    fireEvent.click(screen.getByRole("button", { name: "Other" }));
    expect(p.onAdd).toHaveBeenLastCalledWith({ series: "Other", label: "Other" });
  });

  it("refuses a fourth suggestion with its sentence", () => {
    const mine = ["a", "b", "c"].map((id) => ({
      id,
      series: "Other",
      label: "Other",
      by: "me",
      name: "Me",
      votes: [],
      volume: null,
      chapter: null,
    }));
    const p = props({ suggestions: mine });
    render(<RoomUpNext {...p} />);
    fireEvent.click(screen.getByRole("button", { name: "Vol. 2" }));
    expect(p.onAdd).not.toHaveBeenCalled();
    expect(p.notify).toHaveBeenCalledWith("You have 3 suggestions waiting. Withdraw one to suggest something else.");
  });
});
