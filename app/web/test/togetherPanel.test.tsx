// The reader's Together panel against the local room service: the room-less form (saved seat, sign-in, the
// public flag and a password, joining by code and the password question), and the room (its code, chat with
// pages, join lines, the host's settings, the host's rights over a reader) with what reaches a closed panel
// (unread count, toast, emoji).
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { RoomClient } from "../src/together/roomClient";
import { useTogether } from "../src/together/useTogether";
import { TogetherButton, TogetherPanel } from "../src/views/reader/together/TogetherPanel";
import { bridge } from "./fakeBridge";
import { fakeKeyring } from "./fakes/shellFetch";
import { FakeTogether } from "./fakes/together";
import { until } from "./fakes/until";

let fake: FakeTogether;
let client: RoomClient;
beforeAll(async () => {
  fake = await FakeTogether.start();
});
afterAll(() => fake.close());
beforeEach(() => {
  fake.reset();
  bridge.reset();
  fakeKeyring(bridge);
  client = new RoomClient({
    url: () => fake.url,
    token: async () => "tok-1",
    openSocket: (url) => new WebSocket(url),
    now: () => Date.now(),
  });
});
afterEach(() => client.leave());

function Harness({ signedIn = true, startOpen = true }: { signedIn?: boolean; startOpen?: boolean }) {
  const [open, setOpen] = useState(startOpen);
  const model = useTogether(client, open);
  return (
    <>
      <TogetherButton model={model} open={open} onToggle={() => setOpen((o) => !o)} />
      {open && (
        <div role="dialog" aria-label="Read Together">
          <TogetherPanel
            client={client}
            model={model}
            page={6}
            hasProfileName={false}
            signedIn={signedIn}
            onSignIn={() => {}}
            askConfirm={async () => true}
          />
        </div>
      )}
    </>
  );
}

const panel = () => within(screen.getByRole("dialog", { name: "Read Together" }));

describe("outside a room", () => {
  it.each([
    [1, true],
    [25, false],
  ])("offers a seat saved %i hours ago: %s", (hours, offered) => {
    const at = Date.now() - hours * 3600_000;
    localStorage.setItem("pagelin.together.session", JSON.stringify({ code: "SEAT42", key: "k", at }));
    render(<Harness />);
    const line = panel().queryByText("You were in room SEAT42. Your seat is kept while the room is open.");
    expect(!!line).toBe(offered);
    if (!offered) return;
    fireEvent.click(panel().getByRole("button", { name: "Forget" }));
    expect(localStorage.getItem("pagelin.together.session")).toBeNull();
  });

  it("asks a signed-out reader to sign in before starting a room", () => {
    render(<Harness signedIn={false} />);
    expect(panel().getByRole("button", { name: "Sign in to start a room" })).toBeTruthy();
    expect(panel().queryByRole("button", { name: "Start a room" })).toBeNull();
    expect(panel().getByPlaceholderText("How friends see you")).toHaveProperty("maxLength", 32);
  });

  it("turns the public flag off while a password is typed", async () => {
    fake.nextCodes.push("PW0001");
    render(<Harness />);
    const pub = panel().getByRole("switch", { name: /Public room/ });
    fireEvent.click(pub);
    fireEvent.change(panel().getByLabelText("Password (optional)"), { target: { value: "hush" } });
    expect(panel().getByText("Not with a password.")).toBeTruthy();
    expect(pub).toHaveProperty("disabled", true);
    fireEvent.click(panel().getByRole("button", { name: "Start a room" }));
    await until(() => fake.frames("hello").length === 1, "the hello");
    expect(fake.frames("hello")[0]).toMatchObject({ password: "hush", lobby: true });
    expect(fake.frames("hello")[0]).not.toHaveProperty("public");
  });

  it("joins a typed code, and asks for the password when the room has one", async () => {
    fake.addRoom("AB12CD", { password: "sesame" });
    render(<Harness />);
    fireEvent.change(panel().getByLabelText("Room code"), { target: { value: "ab-12 cd" } });
    fireEvent.click(panel().getByRole("button", { name: "Join" }));
    await panel().findByText("This room has a password.");
    expect(fake.frames("hello")[0]).toMatchObject({ code: "AB12CD" });
    fireEvent.change(panel().getByLabelText("Room password"), { target: { value: "sesame" } });
    fireEvent.click(panel().getByRole("button", { name: "Join" }));
    await panel().findByText("AB12CD");
    expect(fake.frames("hello")[1]).toMatchObject({ code: "AB12CD", password: "sesame" });
  });
});

describe("in a room", () => {
  async function inRoom(props: { startOpen?: boolean } = {}) {
    fake.nextCodes.push("ROOM77");
    render(<Harness {...props} />);
    await act(() => client.create());
    await until(() => client.state.status === "live", "the room");
  }

  /** The room's service says Kumi joined the user's room; its connection for more. */
  function withKumi() {
    const conn = fake.current!;
    const members = [
      { id: "m1", name: "Reader", here: 0 },
      { id: "m2", name: "Kumi", here: 0 },
    ];
    act(() => conn.send({ t: "members", host: "m1", members }));
    return conn;
  }

  it("shows the code and the host's settings, and says lines with the page", async () => {
    await inRoom();
    expect(panel().getByText("ROOM77")).toBeTruthy();
    expect(panel().getByText("Reading together for less than a minute")).toBeTruthy();
    expect(panel().getByRole("region", { name: "Host settings" })).toBeTruthy();
    fireEvent.change(panel().getByRole("textbox", { name: "Message" }), { target: { value: "look at this panel" } });
    fireEvent.click(panel().getByRole("button", { name: "Send" }));
    await panel().findByText("p. 7");
    expect(fake.frames("chat")).toEqual([{ t: "chat", text: "look at this panel", page: 6 }]);
    fireEvent.click(panel().getByRole("button", { name: "🔥" }));
    await until(() => fake.frames("chat").length === 2, "the reaction");
    expect(fake.frames("chat")[1]).toMatchObject({ text: "🔥" });
  });

  it("shows join lines and the chat switched off", async () => {
    await inRoom();
    const conn = withKumi();
    await panel().findByText("Kumi joined the room");
    act(() => conn.send({ t: "chat_on", on: false }));
    await panel().findByRole("tab", { name: "Chat · off" });
  });

  it("lets the host take chat and drawing from a reader and give them back", async () => {
    await inRoom();
    const conn = withKumi();
    const readers = within(await panel().findByRole("region", { name: "Readers" }));
    fireEvent.click(await readers.findByRole("button", { name: "Stop Kumi chatting" }));
    fireEvent.click(readers.getByRole("button", { name: "Stop Kumi drawing" }));
    await until(() => fake.frames("restrict").length === 2, "the restrictions");
    expect(fake.frames("restrict")).toEqual([
      { t: "restrict", id: "m2", chat: true },
      { t: "restrict", id: "m2", draw: true },
    ]);
    act(() => conn.send({ t: "restrict", noChat: ["m2"], noDraw: [] }));
    fireEvent.click(await readers.findByRole("button", { name: "Let Kumi chat" }));
    expect(readers.getByRole("button", { name: "Stop Kumi drawing" }).textContent).toBe("No drawing");
    await until(() => fake.frames("restrict").length === 3, "the chat given back");
    expect(fake.frames("restrict")[2]).toEqual({ t: "restrict", id: "m2", chat: false });
  });

  it("counts unread lines on the closed button, toasts text and floats emoji, unless muted", async () => {
    await inRoom({ startOpen: false });
    const conn = fake.current!;
    const line = (id: string, text: string) => conn.send({ t: "chat", id, from: "m2", name: "Kumi", text, page: 1 });
    act(() => line("c1", "are you on page 2?"));
    await screen.findByRole("status");
    expect(screen.getByRole("status").textContent).toBe("Kumi are you on page 2?");
    act(() => line("c2", "😂 😂"));
    await screen.findByText("😂 😂");
    expect(screen.getByLabelText("2 unread")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /Together/ }));
    expect(screen.queryByLabelText(/unread/)).toBeNull();
    fireEvent.click(panel().getByRole("switch", { name: "Mute messages (just for you)" }));
    expect(localStorage.getItem("pagelin.together.muted")).toBe("1");
    fireEvent.click(screen.getByRole("button", { name: /Together/ }));
    act(() => line("c3", "muted line"));
    await until(() => client.state.chat.at(-1)?.id === "c3", "the muted line");
    expect(screen.queryByLabelText(/unread/)).toBeNull();
    expect(screen.queryByText("muted line")).toBeNull();
  });
});

describe("the plugin card", () => {
  it("turns the reader's button off and on, leaving the room on the way out", async () => {
    const { TogetherCard } = await import("../src/views/plugins/TogetherCard");
    const { roomClient } = await import("../src/together/roomClient");
    const shared = roomClient();
    render(<TogetherCard />);
    expect(screen.getByText("Rooms of up to 8 readers, joined with a 6-letter code")).toBeTruthy();
    expect(screen.getByText("Press Together in the reader's top bar to start a room or join one.")).toBeTruthy();
    localStorage.setItem("pagelin.together.session", JSON.stringify({ code: "BYE001", key: "k", at: Date.now() }));
    fireEvent.click(screen.getByRole("button", { name: "Turn off" }));
    expect(localStorage.getItem("pagelin.plugins.readtogether")).toBe("0");
    expect(localStorage.getItem("pagelin.together.session")).toBeNull();
    expect(shared.state.status).toBe("idle");
    expect(screen.getByText("The reader's Together button is hidden.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Turn on" }));
    expect(localStorage.getItem("pagelin.plugins.readtogether")).toBe("1");
  });
});
