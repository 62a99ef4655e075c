// A room tied to a real reader controller over a scripted back end, with a fake room client.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { scripted, settle } from "./readerScript";
import { linkReader, RoomReaderLink, type RoomLinkClient, type RoomSnapshot } from "../src/together/readerLink";
import type { Have } from "../src/together/records";
import type { ReaderPosition } from "../src/reader/controller";

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

function fakeClient(over: Partial<RoomSnapshot> = {}) {
  let s: RoomSnapshot = {
    status: "live",
    you: "me",
    host: "h",
    hostPos: null,
    following: true,
    missing: "",
    mode: "free",
    layout: "",
    lobby: false,
    next: null,
    ...over,
  };
  const subs = new Set<() => void>();
  const sent: { pos: ReaderPosition[]; ready: boolean[]; have: Have[] } = { pos: [], ready: [], have: [] };
  const update = (patch: Partial<RoomSnapshot>) => {
    s = { ...s, ...patch };
    for (const f of [...subs]) f();
  };
  const client: RoomLinkClient = {
    snapshot: () => s,
    subscribe: (f) => (subs.add(f), () => void subs.delete(f)),
    sendPos: (p) => void sent.pos.push(p),
    setReady: (on) => void sent.ready.push(on),
    sendHave: (h) => void sent.have.push(h),
    setFollowing: (on) => update({ following: on }),
    setMissing: (m) => update({ missing: m }),
  };
  return { client, sent, update, get: () => s };
}

async function linked(script: Parameters<typeof scripted>[0], room: Partial<RoomSnapshot> = {}, mode = "single") {
  localStorage.setItem("pagelin.reader.mode", mode);
  const env = scripted(script);
  env.ctl.sync(env.inputs());
  await settle();
  const room_ = fakeClient(room);
  const haveOf = vi.fn(() => ({ state: "downloading" as const, progress: 0.33 }));
  const link = new RoomReaderLink(room_.client, linkReader(env.ctl), haveOf);
  const stop = link.start();
  return { env, room: room_, link, stop, haveOf };
}

const hostPos = (label: string, page: number, chapter = 0) => ({ series: "Series", chapter, label, page, by: "h" });

describe("a reader following the room's host", () => {
  it("goes to the local chapter of the host's label and page, and stops following after a hand move", async () => {
    const { env, room } = await linked({
      pages: [5, 6, 6],
      labels: { 0: "Chapter 001", 1: "Chapter 002", 2: "Chapter 003" },
    });
    room.update({ hostPos: hostPos("Ch. 2", 3) });
    await settle();
    expect(env.shown).toEqual([1, 3]);
    env.ctl.handleKey({ key: "ArrowRight", preventDefault: () => {} });
    await settle();
    expect(room.get().following).toBe(true);
    env.ctl.handleKey({ key: "ArrowRight", preventDefault: () => {} });
    await settle();
    expect([env.shown, room.get().following]).toEqual([[1, 5], false]);
    room.update({ hostPos: hostPos("Ch. 3", 1) });
    await settle();
    expect(env.shown).toEqual([1, 5]);
  });

  it("opens the host's series from the library, then goes to the host's page; a series not here is missing", async () => {
    const { env, room } = await linked({ pages: [4, 6], labels: { 1: "Chapter 002" } });
    const other = { ...env.series, id: "s2", path: "/lib/Other", title: "Other" };
    const shown: string[] = [];
    const base = { library: [env.series, other], showSeries: (s: { id: string }) => void shown.push(s.id) };
    env.ctl.sync(env.inputs({ ...base, cur: other }));
    await settle();
    room.update({ hostPos: { ...hostPos("Ch. 2", 3), series: "Nowhere" } });
    expect([room.get().missing, shown]).toEqual(["Nowhere", []]);
    room.update({ hostPos: hostPos("Ch. 2", 3) });
    expect(shown).toEqual(["s1"]);
    env.ctl.sync(env.inputs(base));
    await settle();
    await settle();
    expect([env.shown, room.get().missing, room.get().following]).toEqual([[1, 3], "", true]);
  });

  it("marks a chapter it lacks as missing and keeps the reader where it is", async () => {
    const { env, room } = await linked({ pages: [5, 6], resume: { chapterIndex: 1, pageIndex: 2 } });
    room.update({ hostPos: hostPos("Ch. 40", 3) });
    await settle();
    expect([room.get().missing, env.shown]).toEqual(["Ch. 40", [1, 2]]);
  });

  it("sends ready for next in an “Everyone ready” room, and turns again outside it or in the lobby", async () => {
    const { env, room } = await linked({ pages: [6] }, { mode: "ready" });
    env.ctl.handleKey({ key: "ArrowRight", preventDefault: () => {} });
    await settle();
    expect([room.sent.ready, env.shown]).toEqual([[true], [0, 0]]);
    room.update({ lobby: true });
    env.ctl.handleKey({ key: "ArrowRight", preventDefault: () => {} });
    await settle();
    expect([room.sent.ready, env.shown]).toEqual([[true], [0, 1]]);
  });

  it("reports the copy state once a second, only when it changes", async () => {
    const { room, haveOf } = await linked({ pages: [6] }, { lobby: true, next: { series: "Series", label: "Vol. 2" } });
    await vi.advanceTimersByTimeAsync(3500);
    expect(haveOf).toHaveBeenCalledWith({ series: "Series", label: "Vol. 2" });
    expect(room.sent.have).toEqual([{ state: "downloading", progress: 0.35 }]);
  });
});

describe("the room's host", () => {
  it("sends its position 120 ms after it settles, once per change", async () => {
    const { env, room } = await linked({ pages: [6] }, { you: "h" });
    await vi.advanceTimersByTimeAsync(200);
    expect(room.sent.pos).toEqual([{ series: "Series", chapter: 0, label: "Chapter 1", page: 0 }]);
    env.ctl.handleKey({ key: "ArrowRight", preventDefault: () => {} });
    await settle();
    env.ctl.handleKey({ key: "ArrowRight", preventDefault: () => {} });
    await settle();
    await vi.advanceTimersByTimeAsync(119);
    expect(room.sent.pos).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(room.sent.pos.map((p) => p.page)).toEqual([0, 2]);
  });

  it("turns on the room's advance; a follower's reader ignores it", async () => {
    const host = await linked({ pages: [6] }, { you: "h", mode: "timed" });
    host.link.advance();
    await settle();
    expect(host.env.shown).toEqual([0, 1]);
    const other = await linked({ pages: [6] }, { mode: "timed" });
    other.link.advance();
    await settle();
    expect(other.env.shown).toEqual([0, 0]);
  });
});

describe("the room's layout", () => {
  it("switches a two-page reader to one page and gives its own back on leaving", async () => {
    const { env, room, stop } = await linked({ pages: [8] }, {}, "double");
    room.update({ layout: "single" });
    await settle();
    expect([env.ctl.getState().readerMode, env.second]).toEqual(["single", null]);
    room.update({ status: "idle", layout: "" });
    stop();
    await settle();
    expect([env.ctl.getState().readerMode, env.second]).toEqual(["double", 1]);
  });
});
