// A reader and a host in one room of the local room service: asking for the volume and the host's answer,
// the request cleared once nothing is missing, drawings that reach the other reader, and stream signalling.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { RoomClient, type VolumeTools } from "../src/together/roomClient";
import type { Shape } from "../src/together/records";
import { FakeTogether } from "./fakes/together";
import { until } from "./fakes/until";

let fake: FakeTogether;
let clients: RoomClient[];
beforeAll(async () => {
  fake = await FakeTogether.start();
});
afterAll(() => fake.close());
beforeEach(() => {
  fake.reset();
  clients = [];
});
afterEach(() => {
  for (const c of clients) c.leave();
  fake.closeAll();
});

function client(name: string) {
  const c = new RoomClient({
    url: () => fake.url,
    token: async () => "tok",
    openSocket: () => new WebSocket(fake.url),
    now: () => Date.now(),
  });
  c.setIdentity({ name, avatar: "" });
  clients.push(c);
  return c;
}

const tools = (over: Partial<VolumeTools> = {}): VolumeTools => ({
  getVolume: async () => "",
  shareId: async () => "dev-reader",
  sendWant: async () => "sending",
  ...over,
});

/** A host reading "Harbor" v2 page 4 and a reader who joined and got the host's position. */
async function room() {
  fake.nextCodes.push("ROOM01");
  const host = client("Kai");
  await host.create();
  await until(() => host.state.status === "live", "the host's room");
  // Both clients share this window's storage: without the host's saved seat the reader takes a seat of its own.
  host.forget();
  const reader = client("Ana");
  await reader.join("ROOM01");
  await until(() => reader.state.status === "live" && (host.state.room?.members.length ?? 0) === 2, "both in");
  host.send({ t: "pos", series: "Harbor", chapter: 1, label: "v2", page: 4 });
  await until(() => reader.state.hostPos?.label === "v2", "the host's position");
  return { host, reader };
}

describe("asking the host for the volume", () => {
  it("sends want with the host's volume and this computer's device, and shows the host's answer", async () => {
    const { host, reader } = await room();
    const asked: unknown[] = [];
    host.setVolumeTools(
      tools({ sendWant: async (w, reading) => (asked.push([w.item, w.device, reading]), "sending") }),
    );
    reader.setVolumeTools(tools());
    reader.setMissing("Harbor");
    await reader.askForVolume();
    expect(reader.state.want).toEqual({ status: "asked", label: "v2", name: "Kai" });
    await until(() => host.state.wants.length === 1, "the host's prompt");
    const w = host.state.wants[0];
    expect(w).toMatchObject({ name: "Ana", item: { series: "Harbor", label: "v2", chapter: 1 }, device: "dev-reader" });

    host.send({ t: "pos", series: "Harbor", chapter: 1, label: "v2", page: 4 });
    expect(await host.answerWant(w)).toBe("sending");
    expect(host.state.wants).toEqual([]);
    await until(() => reader.state.want?.status === "sending", "the answer");
    expect(reader.state.want).toEqual({ status: "sending", label: "v2", name: "Kai" });
    expect(fake.frames("want_reply")).toEqual([{ t: "want_reply", to: w.from, id: w.id, status: "sending" }]);

    // The volume arrived: nothing is missing, the request is over.
    reader.setMissing("");
    expect(reader.state.want).toBeNull();
  });

  it("ends as noshare without sending anything when Share has no device id here", async () => {
    const { reader } = await room();
    reader.setVolumeTools(tools({ shareId: async () => null }));
    await reader.askForVolume();
    expect(reader.state.want).toEqual({ status: "noshare", label: "v2", name: "Kai" });
    expect(fake.frames("want")).toEqual([]);
  });

  it("tells the reader when the host says Not now", async () => {
    const { host, reader } = await room();
    reader.setVolumeTools(tools());
    await reader.askForVolume();
    await until(() => host.state.wants.length === 1, "the host's prompt");
    const w = host.state.wants[0];
    host.replyWant(w.from, w.id, "declined");
    expect(host.state.wants).toEqual([]);
    await until(() => reader.state.want?.status === "declined", "the answer");
  });

  it("downloads through the root's getVolume with the host's series and label", async () => {
    const { reader } = await room();
    const asked: unknown[] = [];
    reader.setVolumeTools(
      tools({ getVolume: async (t) => (asked.push(t), "Connect Suwayomi (Plugins) to download.") }),
    );
    expect(await reader.downloadVolume()).toBe("Connect Suwayomi (Plugins) to download.");
    expect(asked).toEqual([{ series: "Harbor", label: "v2" }]);
  });
});

describe("drawings and signals between readers", () => {
  const pen: Shape = {
    id: "abcdefgh1234",
    kind: "pen",
    color: "#ff4d4f",
    pts: [
      [0.1, 0.2],
      [0.3, 0.4],
    ],
    text: "",
    span: 1,
    by: "",
  };

  it("shows another reader's mark and undoes only one's own", async () => {
    const { host, reader } = await room();
    host.addMark("v2#4", { ...pen, by: host.state.room!.you });
    await until(() => (reader.state.marks["v2#4"] ?? []).length === 1, "the host's mark");
    reader.addMark("v2#4", { ...pen, id: "mine00000001", by: reader.state.room!.you });
    reader.undoMark("v2#4");
    expect(reader.state.marks["v2#4"].map((s) => s.id)).toEqual([pen.id]);
    await until(() => fake.frames("unmark").length === 1, "the unmark");
    expect(fake.frames("unmark")).toEqual([{ t: "unmark", key: "v2#4", id: "mine00000001" }]);
  });

  it("passes stream signals to the member they are for, with who sent them", async () => {
    const { host, reader } = await room();
    const got: [string, unknown][] = [];
    host.onRtc((from, sig) => got.push([from, sig]));
    reader.sendRtc(reader.state.room!.host, { type: "offer", sdp: "v=0" });
    await until(() => got.length === 1, "the offer");
    expect(got).toEqual([[reader.state.room!.you, { type: "offer", sdp: "v=0" }]]);
  });
});
