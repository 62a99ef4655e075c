// The host's pages streamed to viewers over data channels, on an in-memory stand-in for the web view's peer
// connections: signalling, the 9-viewer limit, pages reaching viewers, and the viewer's ends.
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  iceServers,
  MAX_VIEWERS,
  StreamHost,
  StreamViewer,
  viewerBar,
  viewerText,
  type Signal,
  type ViewerState,
} from "../src/together/pageStream";
import { CHUNK_BYTES } from "../src/together/pageFrames";
import { until } from "./fakes/until";

const offers = new Map<string, FakePeer>();
let made = 0;

class FakeChannel extends EventTarget {
  readyState: RTCDataChannelState = "connecting";
  bufferedAmount = 0;
  binaryType = "blob";
  bufferedAmountLowThreshold = 0;
  other: FakeChannel | null = null;
  constructor(
    readonly label: string,
    readonly ordered: boolean,
  ) {
    super();
  }
  send(data: string | Uint8Array) {
    if (this.readyState !== "open") throw new Error("InvalidStateError");
    // A channel delivers bytes as a fresh ArrayBuffer of just what was sent.
    const out = typeof data === "string" ? data : data.slice().buffer;
    this.other?.dispatchEvent(Object.assign(new Event("message"), { data: out }));
  }
  open() {
    this.readyState = "open";
    this.dispatchEvent(new Event("open"));
  }
  close() {
    if (this.readyState === "closed") return;
    this.readyState = "closed";
    this.dispatchEvent(new Event("close"));
    this.other?.close();
  }
}

class FakePeer extends EventTarget {
  iceGatheringState: RTCIceGatheringState = "new";
  connectionState: RTCPeerConnectionState = "new";
  signalingState: RTCSignalingState = "stable";
  localDescription: { type: string; sdp: string } | null = null;
  channel: FakeChannel | null = null;
  closed = false;
  readonly name = `peer${++made}`;
  constructor(readonly config: RTCConfiguration) {
    super();
  }
  createDataChannel(label: string, o: RTCDataChannelInit = {}) {
    this.channel = new FakeChannel(label, o.ordered !== false);
    return this.channel;
  }
  async createOffer() {
    return { type: "offer", sdp: `offer:${this.name}` };
  }
  async createAnswer() {
    return { type: "answer", sdp: `answer:${this.name}` };
  }
  async setLocalDescription(d: { type: string; sdp: string }) {
    this.localDescription = d;
    if (d.type === "offer") {
      this.signalingState = "have-local-offer";
      offers.set(d.sdp, this);
    }
    this.iceGatheringState = "complete";
    this.dispatchEvent(new Event("icegatheringstatechange"));
  }
  async setRemoteDescription(d: { type: string; sdp: string }) {
    if (d.type === "offer") {
      const viewer = offers.get(d.sdp)!;
      const mine = new FakeChannel(viewer.channel!.label, viewer.channel!.ordered);
      mine.other = viewer.channel;
      viewer.channel!.other = mine;
      this.channel = mine;
      this.dispatchEvent(Object.assign(new Event("datachannel"), { channel: mine }));
    } else {
      this.signalingState = "stable";
      const host = [...hosts].find((h) => h.localDescription?.sdp === d.sdp)!;
      this.channel!.open();
      host.channel!.open();
    }
  }
  close() {
    this.closed = true;
    this.channel?.close();
  }
}
const hosts = new Set<FakePeer>();
const peers: FakePeer[] = [];
const factory = (config: RTCConfiguration) => {
  const p = new FakePeer(config);
  peers.push(p);
  return p as unknown as RTCPeerConnection;
};
const hostFactory = (config: RTCConfiguration) => {
  const p = factory(config) as unknown as FakePeer;
  hosts.add(p);
  return p as unknown as RTCPeerConnection;
};

afterEach(() => {
  offers.clear();
  hosts.clear();
  peers.length = 0;
  vi.useRealTimers();
});

const jpeg = (n: number, fill: number) => new Uint8Array(n).fill(fill);

/** A host and its signalling: what it sent to whom, and an encoder that counts its work. */
function makeHost() {
  const sent: [string, Signal][] = [];
  const counts: number[] = [];
  const encoded: string[] = [];
  let deliver: (to: string, sig: Signal) => void = () => {};
  const host = new StreamHost({
    factory: hostFactory,
    config: { iceServers: [] },
    signal: (to, sig) => {
      sent.push([to, sig]);
      deliver(to, sig);
    },
    encode: async (src) => {
      encoded.push(src);
      return { bytes: jpeg(src.length * 10_000, src.length), w: 1400, h: 2000 };
    },
    onCount: (n) => counts.push(n),
  });
  return { host, sent, counts, encoded, route: (fn: typeof deliver) => (deliver = fn) };
}

/** A viewer wired to the host through the room, as member `id`. */
function makeViewer(h: ReturnType<typeof makeHost>, id: string) {
  const states: ViewerState[] = [];
  const viewer = new StreamViewer({
    factory,
    config: { iceServers: [] },
    signal: (sig) => void h.host.onSignal(id, sig),
    onChange: (s) => states.push(s),
  });
  return { viewer, states };
}

describe("a viewer reading the host's pages", () => {
  it("connects over an ordered channel named pages and receives the page the host shows", async () => {
    const h = makeHost();
    const v = makeViewer(h, "m2");
    h.route((to, sig) => to === "m2" && void v.viewer.onSignal(sig));
    await h.host.show({ key: "v2#5", label: "v2", page: 5, sources: ["a.jpg", "bb.jpg"] });
    await v.viewer.start();
    await until(() => v.viewer.state.page !== null);
    const viewerPeer = peers[0];
    expect(viewerPeer.channel).toMatchObject({ label: "pages", ordered: true, binaryType: "arraybuffer" });
    expect(h.sent).toEqual([["m2", { type: "answer", sdp: "answer:peer2" }]]);
    const page = v.viewer.state.page!;
    expect(page.header).toMatchObject({ key: "v2#5", label: "v2", page: 5 });
    expect(page.images.map((i) => i.byteLength)).toEqual([50_000, 60_000]);
    expect(v.states.map((s) => s.status)).toEqual(["connecting", "live", "live"]);
    expect(viewerBar("Kai", page)).toBe("Reading Kai's pages · v2 · page 6");
    expect(h.host.watching).toBe(1);

    // A page turn reaches the viewer; the lobby clears it.
    await h.host.show({ key: "v2#6", label: "v2", page: 6, sources: ["c.jpg"] });
    expect(v.viewer.state.page?.header.key).toBe("v2#6");
    await h.host.show(null);
    expect(v.viewer.state.page).toBeNull();
    expect(viewerText(v.viewer.state, "Kai")).toBe("Waiting for Kai's page…");
  });

  it("encodes each shown page once, however many viewers watch it", async () => {
    const h = makeHost();
    const vs = ["m2", "m3", "m4"].map((id) => makeViewer(h, id));
    h.route((to, sig) => void vs[["m2", "m3", "m4"].indexOf(to)]?.viewer.onSignal(sig));
    await h.host.show({ key: "1#0", label: "", page: 0, sources: ["p.jpg"] });
    for (const v of vs) await v.viewer.start();
    await until(() => vs.every((v) => v.viewer.state.page !== null));
    expect(h.encoded).toEqual(["p.jpg"]);
    await h.host.show({ key: "1#0", label: "", page: 0, sources: ["p.jpg"] });
    expect(h.encoded).toEqual(["p.jpg"]);
  });

  it("ends on the host's bye, and says why", async () => {
    const h = makeHost();
    const v = makeViewer(h, "m2");
    h.route((_, sig) => void v.viewer.onSignal(sig));
    await v.viewer.start();
    await until(() => v.viewer.state.status === "live");
    await v.viewer.onSignal({ type: "bye" });
    expect(v.viewer.state.status).toBe("ended");
    expect(viewerText(v.viewer.state, "Kai")).toBe(
      "Kai stopped sharing their pages, or has no room for another reader.",
    );
    expect(peers[0].closed).toBe(true);
  });

  it("fails when the channel has not opened after 20 s", async () => {
    vi.useFakeTimers();
    const states: ViewerState[] = [];
    const viewer = new StreamViewer({ factory, config: {}, signal: () => {}, onChange: (s) => states.push(s) });
    await viewer.start();
    expect(viewer.state.status).toBe("connecting");
    await vi.advanceTimersByTimeAsync(19_999);
    expect(viewer.state.status).toBe("connecting");
    await vi.advanceTimersByTimeAsync(1);
    expect(viewer.state.status).toBe("failed");
    expect(viewerText(viewer.state, "Kai")).toBe(
      "Couldn't reach Kai's computer directly from this network. Ask them to send the volume instead.",
    );
  });

  it("tells the host bye when the reader stops watching", async () => {
    const h = makeHost();
    const v = makeViewer(h, "m2");
    h.route((_, sig) => void v.viewer.onSignal(sig));
    await v.viewer.start();
    await until(() => h.host.watching === 1);
    v.viewer.stop();
    await until(() => h.host.watching === 0);
    expect(v.viewer.state.status).toBe("ended");
  });
});

describe("the host's connections", () => {
  it("answers the tenth viewer and every one after with bye, keeping 9", async () => {
    const h = makeHost();
    const ids = Array.from({ length: 20 }, (_, i) => `m${i}`);
    for (const id of ids) {
      const viewer = new FakePeer({});
      viewer.createDataChannel("pages");
      await viewer.setLocalDescription(await viewer.createOffer());
      await h.host.onSignal(id, viewer.localDescription);
    }
    expect(hosts.size).toBe(MAX_VIEWERS);
    expect([...hosts].every((p) => !p.closed)).toBe(true);
    expect(h.sent.filter(([, s]) => s.type === "bye").map(([to]) => to)).toEqual(ids.slice(MAX_VIEWERS));
  });

  it("drops a member's earlier connection on a new offer, and readers who left the room", async () => {
    const h = makeHost();
    offers.set("offer:a", new FakePeer({}));
    offers.get("offer:a")!.createDataChannel("pages");
    await h.host.onSignal("m1", { type: "offer", sdp: "offer:a" });
    const first = [...hosts][0];
    offers.get("offer:a")!.createDataChannel("pages");
    await h.host.onSignal("m1", { type: "offer", sdp: "offer:a" });
    expect(first.closed).toBe(true);
    expect(hosts.size).toBe(2);
    const second = [...hosts][1];
    h.host.members(["m2", "m3"]);
    expect(second.closed).toBe(true);
  });

  it("answers after 3 s of gathering that never completes", async () => {
    vi.useFakeTimers();
    const sent: Signal[] = [];
    const slow = (c: RTCConfiguration) => {
      const p = hostFactory(c) as unknown as FakePeer;
      p.setLocalDescription = async (d) => void (p.localDescription = d);
      return p as unknown as RTCPeerConnection;
    };
    const host = new StreamHost({
      factory: slow,
      config: {},
      signal: (_, sig) => void sent.push(sig),
      encode: async () => ({ bytes: jpeg(1, 1), w: 1, h: 1 }),
      onCount: () => {},
    });
    const viewer = new FakePeer({});
    viewer.createDataChannel("pages");
    await viewer.setLocalDescription(await viewer.createOffer());
    void host.onSignal("m1", viewer.localDescription);
    await vi.advanceTimersByTimeAsync(2999);
    expect(sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent).toEqual([{ type: "answer", sdp: "answer:" + [...hosts][0].name }]);
  });

  it.each([
    ["not an object", "offer"],
    ["an offer without sdp", { type: "offer" }],
    ["an unknown type", { type: "candidate", sdp: "x" }],
  ])("ignores a signal that is %s", async (_, sig) => {
    const h = makeHost();
    await h.host.onSignal("m1", sig);
    expect(hosts.size).toBe(0);
    expect(h.sent).toEqual([]);
  });

  it("keeps only the newest page for a viewer that never reads", async () => {
    const h = makeHost();
    const v = makeViewer(h, "m2");
    h.route((_, sig) => void v.viewer.onSignal(sig));
    await v.viewer.start();
    await until(() => h.host.watching === 1);
    const channel = [...hosts][0].channel!;
    const sends = vi.spyOn(channel, "send");
    channel.bufferedAmount = 3 * 1024 * 1024;
    for (let p = 1; p <= 30; p++) await h.host.show({ key: `1#${p}`, label: "", page: p, sources: ["x.jpg"] });
    expect(sends).not.toHaveBeenCalled();
    channel.bufferedAmount = 0;
    channel.dispatchEvent(new Event("bufferedamountlow"));
    const headers = sends.mock.calls.map(([m]) => m).filter((m): m is string => typeof m === "string");
    expect(headers.map((m) => JSON.parse(m).page)).toEqual([30]);
    expect(sends.mock.calls.length).toBe(1 + Math.ceil(50_000 / CHUNK_BYTES));
  });
});

it("takes the build's STUN servers, and none when the setting is empty", () => {
  expect(iceServers("stun:a.example:3478, stun:b.example:19302")).toEqual([
    { urls: ["stun:a.example:3478", "stun:b.example:19302"] },
  ]);
  expect(iceServers("")).toEqual([]);
  expect(iceServers("http://evil.example")).toEqual([]);
});
