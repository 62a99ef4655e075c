// The Together panel's page parts as a reader sees them: the page source choice only where peer
// connections exist (and never for a public room), the host's answers to a request, and a reader's
// Download with the sentence it comes back with.
import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { RoomClient } from "../src/together/roomClient";
import { idleRoomState, type RoomState } from "../src/together/roomState";
import { RoomPagePanel } from "../src/views/reader/room/RoomPagePanel";

const member = (id: string, name: string) => ({ id, name, avatar: "", user: "", here: 0, have: null, since: 0 });
function roomState(you: string, over: Partial<RoomState> = {}): RoomState {
  return {
    ...idleRoomState(),
    status: "live",
    room: { code: "ROOM01", you, host: "h", size: 8, members: [member("h", "Kai"), member("r", "Ana")] },
    ...over,
  };
}
function fakeClient() {
  return {
    setStream: vi.fn(),
    answerWant: vi.fn(async () => "sending"),
    replyWant: vi.fn(),
    downloadVolume: vi.fn(async () => "“Harbor” isn't in the Pagelin catalog. Ask the host to send it."),
    askForVolume: vi.fn(async () => {}),
    undoMark: vi.fn(),
    clearMarks: vi.fn(),
  };
}
const show = (state: RoomState, client = fakeClient()) => {
  render(<RoomPagePanel client={client as unknown as RoomClient} state={state} pageKey={() => "v1#0"} />);
  return client;
};
const withPeerConnections = () => {
  vi.stubGlobal("RTCPeerConnection", function RTCPeerConnection() {});
  vi.stubGlobal("RTCDataChannel", function RTCDataChannel() {});
};
afterEach(() => vi.unstubAllGlobals());

describe("the page source", () => {
  it("is not offered where the web view has no peer connections", () => {
    show(roomState("h"));
    expect(screen.queryByText("Host's pages")).toBeNull();
    expect(screen.queryByText("Everyone downloads")).toBeNull();
  });

  it("lets the host choose the stream, and says what it means", () => {
    withPeerConnections();
    const client = show(roomState("h"));
    expect(screen.getByText(/Readers without the volume download it/)).toBeTruthy();
    fireEvent.click(screen.getByRole("radio", { name: "Host's pages" }));
    expect(client.setStream).toHaveBeenCalledWith(true);
  });

  it("is fixed to downloading in a public room", () => {
    withPeerConnections();
    show(roomState("h", { isPublic: true, stream: true }));
    expect(screen.queryByRole("radio", { name: "Host's pages" })).toBeNull();
    expect(screen.getByText("Public rooms always download.")).toBeTruthy();
  });
});

it("lets the host send a requested volume or say not now", () => {
  const w = { from: "r", id: "w1", name: "Ana", item: { series: "Harbor", label: "v2", chapter: 1 }, device: "d" };
  const client = show(roomState("h", { wants: [w] }));
  expect(
    screen.getByText(
      "Ana doesn't have v2 and asks you to send it with Pagelin Share (you need to be on the same Wi-Fi).",
    ),
  ).toBeTruthy();
  fireEvent.click(screen.getByRole("button", { name: "Send it" }));
  expect(client.answerWant).toHaveBeenCalledWith(w);
  fireEvent.click(screen.getByRole("button", { name: "Not now" }));
  expect(client.replyWant).toHaveBeenCalledWith("r", "w1", "declined");
});

it("shows a reader without the volume why its download did not start, and the host's answer", async () => {
  const client = show(roomState("r", { missing: "Harbor", want: { status: "declined", label: "v2", name: "Kai" } }));
  expect(screen.getByText("Kai can't send it right now.")).toBeTruthy();
  expect(screen.queryByRole("button", { name: "Read Kai's pages" })).toBeNull();
  fireEvent.click(screen.getByRole("button", { name: "Download" }));
  await screen.findByText("“Harbor” isn't in the Pagelin catalog. Ask the host to send it.");
  fireEvent.click(screen.getByRole("button", { name: "Ask Kai to send it" }));
  expect(client.askForVolume).toHaveBeenCalled();
});
