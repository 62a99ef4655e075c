// The room client against the local room service (real sockets, the test's timers fake): creating and
// joining, the token rule, the saved seat, the reconnect back-off, the replaced close, error frames, chat,
// join and leave lines, and frames that are not what they claim.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import {
  RoomClient,
  RECONNECT_TRIES,
  ROOM_ANSWER_MS,
  roomIdentity,
  type RoomClientDeps,
} from "../src/together/roomClient";
import { ROOM_ERRORS } from "../src/together/errors";
import { readSession } from "../src/together/session";
import { bridge } from "./fakeBridge";
import { FakeTogether, type Frame } from "./fakes/together";
import { fakeKeyring } from "./fakes/shellFetch";
import { until } from "./fakes/until";

let fake: FakeTogether;
let keyring: ReturnType<typeof fakeKeyring>;
let opened: string[];
let sockets: WebSocket[];
let clients: RoomClient[];

beforeAll(async () => {
  fake = await FakeTogether.start();
});
afterAll(() => fake.close());
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  bridge.reset();
  keyring = fakeKeyring(bridge);
  fake.reset();
  opened = [];
  sockets = [];
  clients = [];
});
afterEach(() => {
  for (const c of clients) c.leave();
  fake.closeAll();
  vi.useRealTimers();
});

/** A client whose sockets all reach the fake, whatever address it was given; `opened` lists the addresses. */
function client(over: Partial<RoomClientDeps> = {}) {
  const c = new RoomClient({
    url: () => fake.url,
    token: async () => "tok-1",
    openSocket: (url) => {
      opened.push(url);
      const ws = new WebSocket(fake.url);
      sockets.push(ws);
      return ws;
    },
    now: () => Date.now(),
    ...over,
  });
  clients.push(c);
  return c;
}

const hellos = () => fake.frames("hello");
const lastHello = () => hellos()[hellos().length - 1];
const live = (c: RoomClient) => until(() => c.state.status === "live", "a live room");

async function hostRoom(code = "HOST01", c = client()) {
  fake.nextCodes.push(code);
  await c.create();
  await live(c);
  return c;
}

describe("starting and joining", () => {
  it.each<[string, [string, boolean, boolean], Frame]>([
    ["a plain room", ["", false, false], {}],
    ["a lobby", ["", true, false], { lobby: true }],
    ["a public lobby", ["", true, true], { lobby: true, public: true }],
    ["a password that drops the public flag", ["  s3cret ", false, true], { password: "s3cret" }],
  ])("creates %s", async (_, [password, lobby, isPublic], extra) => {
    fake.nextCodes.push("NEW123");
    const c = client();
    await c.create(password, lobby, isPublic);
    await live(c);
    const key = lastHello().key as string;
    expect(key).toMatch(/^[0-9a-z]{6,}$/);
    expect(lastHello()).toEqual({ t: "hello", key, name: "Reader", token: "tok-1", ...extra });
    expect(c.state.room).toMatchObject({ code: "NEW123", you: "m1", host: "m1" });
    expect(readSession()).toMatchObject({ code: "NEW123", key });
    // The password went to the keyring, never into local storage.
    expect(localStorage.getItem("pagelin.together.session")).not.toContain("s3cret");
    expect(keyring.held.get("together.password")).toBe(password.trim() || undefined);
  });

  it.each([
    ["ab-12 cd", "AB12CD"],
    ["  xy7q9z\t", "XY7Q9Z"],
    ["🙂ab12🙂cd", "AB12CD"],
  ])("joins %j as %s", async (typed, code) => {
    await hostRoom(code);
    const c = client({ token: async () => "" });
    await c.join(typed);
    await live(c);
    expect(lastHello()).toMatchObject({ t: "hello", code });
    expect(lastHello()).not.toHaveProperty("token");
    expect(c.state.room?.code).toBe(code);
  });

  it("does nothing for a code with nothing to keep", async () => {
    const c = client();
    for (const typed of ["", "   ", "-- !", "🙂🙂"]) await c.join(typed);
    expect(opened).toEqual([]);
    expect(c.state.status).toBe("idle");
  });

  it("names the reader by profile, else by the typed name, else Reader", async () => {
    await hostRoom("NAMES1");
    const c = client();
    c.saveName("  Kumiko   ");
    await c.join("NAMES1");
    await live(c);
    expect(lastHello().name).toBe("Kumiko");
    c.setIdentity({ name: "Kumi", avatar: "" });
    await c.join("NAMES1");
    await until(() => lastHello().name === "Kumi", "the profile's name");
  });

  it.each<[string, Parameters<typeof roomIdentity>, ReturnType<typeof roomIdentity>]>([
    ["the profile", [{ username: "kumi", image_url: "a.png" }, { name: "Kumiko" }], { name: "kumi", avatar: "a.png" }],
    ["the account without a profile", [null, { name: "Kumiko" }], { name: "Kumiko", avatar: "" }],
    [
      "the account beside a nameless profile",
      [{ username: " ", image_url: null }, { name: "Kumiko" }],
      { name: "Kumiko", avatar: "" },
    ],
    ["nobody signed in", [null, null], null],
  ])("takes its name from %s", (_, [profile, account], want) => {
    expect(roomIdentity(profile, account)).toEqual(want);
  });
});

describe("the token", () => {
  it.each([
    ["ws://127.0.0.1:9000/together", true],
    ["wss://www.pagelin.invalid/together", true],
    ["ws://www.pagelin.invalid/together", false],
    ["wss://www.pagelin.invalid.evil.test/together", false],
    ["wss://evil.test/together", false],
    ["wss://user:pw@www.pagelin.invalid/together", false],
    ["ws://localhost:9000/together", false],
    ["not a url", false],
  ])("goes to %s: %s", async (url, sent) => {
    const token = vi.fn(async () => "tok-9");
    const c = client({ url: () => url, token });
    fake.nextCodes.push("TOK001");
    await c.create();
    await until(() => hellos().length > 0 && opened.length === 1, "the hello");
    expect(opened).toEqual([url]);
    expect(lastHello().token).toBe(sent ? "tok-9" : undefined);
    // Off the site the token is not even asked for.
    expect(token).toHaveBeenCalledTimes(sent ? 1 : 0);
  });

  it("counts a failing token as none", async () => {
    await hostRoom("TOK002");
    const c = client({ token: () => Promise.reject(new Error("keyring locked")) });
    await c.join("TOK002");
    await live(c);
    expect(lastHello()).not.toHaveProperty("token");
  });
});

describe("the saved seat", () => {
  it.each([
    [23, true],
    [25, false],
  ])("is offered %i hours later: %s", async (hours, offered) => {
    await hostRoom("SEAT01");
    const at = Date.now() - hours * 3600_000;
    localStorage.setItem("pagelin.together.session", JSON.stringify({ code: "SEAT01", key: "k123", at }));
    expect(readSession() !== null).toBe(offered);
    const c = client();
    await c.rejoin();
    if (offered) {
      await live(c);
      expect(lastHello()).toMatchObject({ code: "SEAT01", key: "k123" });
    } else expect(opened).toHaveLength(1);
  });

  it("moves a password found in the clear into the keyring and sends it", async () => {
    const at = Date.now();
    const saved = { code: "LOCK01", key: "k9", password: "pw1", at };
    localStorage.setItem("pagelin.together.session", JSON.stringify(saved));
    const c = client();
    await c.rejoin();
    await until(() => hellos().length > 0, "the hello");
    expect(lastHello()).toMatchObject({ code: "LOCK01", key: "k9", password: "pw1" });
    expect(keyring.held.get("together.password")).toBe("pw1");
    expect(JSON.parse(localStorage.getItem("pagelin.together.session")!)).toEqual({ code: "LOCK01", key: "k9", at });
  });

  it("reuses the seat key for the saved room and makes a new one for another", async () => {
    const c = await hostRoom("ROOMA1");
    const key = readSession()!.key;
    await c.join("ROOMA1");
    await until(() => hellos().length === 2, "the second hello");
    expect(lastHello().key).toBe(key);
    await hostRoom("ROOMB2", client());
    await c.join("ROOMB2");
    await until(() => hellos().length === 4, "the fourth hello");
    expect(lastHello().key).not.toBe(key);
  });

  it("is forgotten by leave and forget, and kept by disconnect", async () => {
    const c = await hostRoom("KEEP01");
    c.disconnect();
    expect(c.state).toMatchObject({ status: "idle", room: null });
    expect(readSession()?.code).toBe("KEEP01");
    c.forget();
    expect(readSession()).toBeNull();
    await c.rejoin();
    expect(opened).toHaveLength(1);
    const d = await hostRoom("GONE01");
    d.leave();
    expect(readSession()).toBeNull();
  });
});

describe("the connection", () => {
  it("reconnects with the same seat after 500 ms", async () => {
    const c = await hostRoom("DROP01");
    const key = lastHello().key;
    fake.current!.cut();
    await until(() => c.state.status === "connecting", "the lost connection");
    expect(c.state.room?.code).toBe("DROP01"); // shown as "Reconnecting…" meanwhile
    vi.advanceTimersByTime(499);
    expect(opened).toHaveLength(1);
    vi.advanceTimersByTime(1);
    await live(c);
    expect(opened).toHaveLength(2);
    expect(lastHello()).toMatchObject({ code: "DROP01", key });
  });

  it("backs off 500 ms doubling to 8 s, and drops the room after the eighth try", async () => {
    const c = await hostRoom("BACK01");
    fake.refuse = true;
    fake.current!.cut();
    const delays = [500, 1000, 2000, 4000, 8000, 8000, 8000, 8000];
    expect(delays).toHaveLength(RECONNECT_TRIES);
    for (const [i, delay] of delays.entries()) {
      // The next try waits for its timer, and only for it.
      await until(() => sockets.at(-1)!.readyState === WebSocket.CLOSED, `the close before try ${i + 1}`);
      await until(() => c.state.status === "connecting", "the reconnecting state");
      vi.advanceTimersByTime(delay - 1);
      expect(opened).toHaveLength(1 + i);
      vi.advanceTimersByTime(1);
      await until(() => opened.length === 2 + i, `try ${i + 1}`);
    }
    await until(() => c.state.status === "idle", "the dropped room");
    expect(c.state).toMatchObject({
      room: null,
      error: "Read Together can't be reached right now. Rooms come back on their own.",
    });
    vi.advanceTimersByTime(60_000);
    expect(opened).toHaveLength(1 + RECONNECT_TRIES);
  });

  it("stays away after close code 4000", async () => {
    const c = await hostRoom("REPL01");
    fake.current!.close(4000);
    await until(() => c.state.status === "idle", "the replaced close");
    expect(c.state.error).toBe("You opened this room somewhere else, so this window left it.");
    expect(c.state.room).toBeNull();
    vi.advanceTimersByTime(60_000);
    expect(opened).toHaveLength(1);
  });

  it("is replaced when the same seat connects elsewhere", async () => {
    const a = await hostRoom("TWIN01");
    const b = client();
    await b.join("TWIN01"); // the saved session's seat key
    await live(b);
    await until(() => a.state.status === "idle", "the first window leaving");
    expect(a.state.error).toBe(ROOM_ERRORS.replaced);
  });

  it("tells the reader the service can't be reached when no room ever arrives", async () => {
    fake.refuse = true;
    const c = client();
    await c.create();
    await until(() => c.state.status === "idle", "the refused socket");
    expect(c.state.error).toBe(ROOM_ERRORS.network);
    fake.refuse = false;
    fake.silent = true;
    await c.create();
    await until(() => hellos().length > 0, "the hello");
    expect(c.state.status).toBe("connecting");
    vi.advanceTimersByTime(ROOM_ANSWER_MS);
    expect(c.state).toMatchObject({ status: "idle", error: ROOM_ERRORS.network });
  });

  it("shows the network sentence when a socket can't be made", async () => {
    const c = client({
      openSocket: () => {
        throw new SyntaxError("bad url");
      },
    });
    await c.join("ABC123");
    expect(c.state).toMatchObject({ status: "idle", error: ROOM_ERRORS.network });
  });
});

describe("error frames", () => {
  it.each<[string, string | undefined, string, { forgets: boolean; asks?: boolean }]>([
    ["auth", undefined, "Sign in to start a room.", { forgets: false }],
    ["notfound", undefined, "No room with that code. Check it with the host.", { forgets: true }],
    ["full", undefined, "That room is full.", { forgets: false }],
    ["full", "Room ABC123 already has 8 readers", "Room ABC123 already has 8 readers.", { forgets: false }],
    ["busy", "Down for upkeep", "Down for upkeep.", { forgets: false }],
    ["rooms", "Close room XYZ first.", "Close room XYZ first.", { forgets: false }],
    ["toomany", "ignored words", "Too many Read Together windows open from this connection.", { forgets: false }],
    ["bad", undefined, "Something went wrong. Try again.", { forgets: false }],
    ["password", undefined, "This room has a password.", { forgets: false, asks: true }],
    ["badpassword", undefined, "Wrong password. Check it with the host.", { forgets: false, asks: true }],
    ["kicked", undefined, "The host removed you from the room.", { forgets: true }],
    ["slow", undefined, "Too many wrong passwords. Try again in a few minutes.", { forgets: false }],
    ["tries", undefined, "Too many tries from this connection. Wait a minute and try again.", { forgets: false }],
    ["closed", undefined, "The host closed the room.", { forgets: true }],
    ["replaced", undefined, "You opened this room somewhere else, so this window left it.", { forgets: false }],
    ["weird", "The service's own words", "The service's own words", { forgets: false }],
    ["weird", undefined, "Something went wrong. Try again.", { forgets: false }],
  ])("%s (%s) reads %j", async (code, message, sentence, { forgets, asks }) => {
    localStorage.setItem("pagelin.together.session", JSON.stringify({ code: "ERR001", key: "k1", at: Date.now() }));
    fake.on("hello", (conn) => conn.send(message ? { t: "error", code, message } : { t: "error", code }));
    const c = client();
    await c.join("err001");
    await until(() => c.state.error !== "", "the error");
    expect(c.state).toMatchObject({ error: sentence, room: null, needPassword: asks ? "ERR001" : "" });
    expect(readSession() === null).toBe(forgets);
    vi.advanceTimersByTime(60_000);
    expect(opened).toHaveLength(1);
  });

  it("asks for the password and then gets in with it", async () => {
    await hostRoom("PASS01", client());
    fake.rooms.get("PASS01")!.password = "open sesame";
    localStorage.clear(); // another reader, without the host's seat
    const c = client();
    await c.join("pass01");
    await until(() => c.state.needPassword === "PASS01", "the password question");
    expect(c.state.error).toBe(ROOM_ERRORS.password);
    await c.join("PASS01", "open sesame");
    await live(c);
    expect(c.state.needPassword).toBe("");
    expect(keyring.held.get("together.password")).toBe("open sesame");
  });
});

describe("in a room", () => {
  const members = (...ids: string[]) => ids.map((id) => ({ id, name: `Name ${id}`, here: 0 }));

  it("says chat lines with the page, and keeps the last 60", async () => {
    const c = await hostRoom("CHAT01");
    expect(c.say("  hello there  ", 4)).toBe(true);
    expect(c.say("   ", 4)).toBe(false);
    expect(c.say("x".repeat(600), null)).toBe(true);
    await until(() => fake.frames("chat").length === 2, "the chat frames");
    expect(fake.frames("chat")).toEqual([
      { t: "chat", text: "hello there", page: 4 },
      { t: "chat", text: "x".repeat(500), page: null },
    ]);
    await until(() => c.state.chat.length === 2, "the echoed lines");
    for (let i = 3; i <= 61; i++)
      fake.current!.send({ t: "chat", id: `c${i}`, from: "m1", name: "A", text: `${i}`, page: 1 });
    await until(() => c.state.chat.at(-1)?.id === "c61", "the 61st line");
    expect(c.state.chat).toHaveLength(60);
    expect(c.state.chat[0].id).toBe("c2");
  });

  it("keeps 60 of 10,000 lines", async () => {
    const c = await hostRoom("FLOOD1");
    const conn = fake.current!;
    for (let i = 1; i <= 10_000; i++)
      conn.send({ t: "chat", id: `f${i}`, from: "m1", name: "A", text: "spam", page: 0 });
    await until(() => c.state.chat.at(-1)?.id === "f10000", "the last line");
    expect(c.state.chat).toHaveLength(60);
  });

  it("says who joined and, 6 s later, who left, but nothing for a reader back in time", async () => {
    const c = await hostRoom("JOIN01");
    const conn = fake.current!;
    const lines = () => c.state.chat.filter((m) => m.system).map((m) => `${m.name} ${m.text}`);
    conn.send({ t: "members", host: "m1", members: members("m1", "m2", "m3") });
    await until(() => lines().length === 2, "the joined lines");
    expect(lines()).toEqual(["Name m2 joined", "Name m3 joined"]);
    // m2 drops and is back within 6 s; m3 goes for good.
    conn.send({ t: "members", host: "m1", members: members("m1") });
    await until(() => c.state.room?.members.length === 1, "the smaller list");
    vi.advanceTimersByTime(3000);
    conn.send({ t: "members", host: "m1", members: members("m1", "m2") });
    await until(() => c.state.room?.members.length === 2, "m2 back");
    vi.advanceTimersByTime(2999);
    expect(lines()).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(lines()).toEqual(["Name m2 joined", "Name m3 joined", "Name m3 left"]);
    vi.advanceTimersByTime(60_000);
    expect(lines()).toHaveLength(3);
  });

  it("ignores frames that are not frames, and fields of the wrong types", async () => {
    const c = await hostRoom("JUNK01");
    const conn = fake.current!;
    for (const raw of ["not json", "[1,2]", '{"no":"t"}', '{"t":5}', "null", '{"t":"room_but_not"}']) conn.sendRaw(raw);
    conn.send({ t: "members", host: 7, members: [{ id: "m1", name: 3, here: "long" }, { name: "no id" }, 42] });
    conn.send({ t: "chat", id: 1, from: null, text: { x: 1 }, page: "two" });
    conn.send({ t: "mode", mode: "sideways", secs: -4 });
    conn.send({ t: "marker" });
    conn.send({ t: "chat", id: "last", from: "m1", name: "A", text: "still here", page: 2 });
    await until(() => c.state.chat.at(-1)?.id === "last", "the last line");
    expect(c.state.status).toBe("live");
    expect(c.state.room?.members).toEqual([
      { id: "m1", name: "", avatar: "", user: "", here: 0, have: null, since: Date.now() },
    ]);
    expect(c.state.room?.host).toBe("7");
    expect(c.state.chat.at(-2)).toEqual({ id: "1", from: "", name: "", text: "", page: null });
    expect(c.state).toMatchObject({ mode: "free", secs: 30 });
  });

  it("shows the too-fast line for 5 s and a ping for 1.6 s", async () => {
    const c = await hostRoom("SLOW01");
    fake.current!.send({ t: "slow" });
    fake.current!.send({ t: "ping", key: "0#3", x: 0.5, y: 0.25, color: "#ff4d4f" });
    await until(() => c.state.chatSlow && c.state.pings.length === 1, "the notices");
    vi.advanceTimersByTime(1600);
    expect(c.state.pings).toEqual([]);
    expect(c.state.chatSlow).toBe(true);
    vi.advanceTimersByTime(3400);
    expect(c.state.chatSlow).toBe(false);
  });

  it("resets every room field on leaving", async () => {
    const c = await hostRoom("RESET1");
    fake.current!.send({ t: "layout", layout: "double" });
    fake.current!.send({ t: "queue", items: [{ id: "q1", series: "S", label: "Vol. 2" }] });
    await until(() => c.state.queue.length === 1, "the queue");
    expect(c.state.layout).toBe("double");
    c.leave();
    expect(c.state).toMatchObject({ status: "idle", room: null, queue: [], layout: "", chat: [], error: "" });
    expect(fake.frames("chat")).toEqual([]);
    expect(c.say("after leaving", 1)).toBe(false);
  });
});
