// The host's pages streamed straight to readers who lack the volume, over WebRTC data channels signalled
// through the room's `rtc` frames. The host keeps one connection per viewer (9 at most); each viewer keeps
// one to the host. Pages never pass through the room service.
import {
  NONE_MESSAGE,
  PageCollector,
  pageMessages,
  PageSender,
  SEND_LOW_BYTES,
  type EncodedImage,
  type StreamedPage,
} from "./pageFrames";
import { shapeId } from "./drawing";

export const MAX_VIEWERS = 9;
export const ICE_WAIT_MS = 3000;
export const OPEN_WAIT_MS = 20_000;
export const CHANNEL_LABEL = "pages";

export type Signal = { type: "offer"; sdp: string } | { type: "answer"; sdp: string } | { type: "bye" };

/** A signal from the room, or null when it is not one. */
export function signalOf(v: unknown): Signal | null {
  if (!v || typeof v !== "object") return null;
  const r = v as Record<string, unknown>;
  if (r.type === "bye") return { type: "bye" };
  if ((r.type === "offer" || r.type === "answer") && typeof r.sdp === "string" && r.sdp.length < 200_000)
    return { type: r.type, sdp: r.sdp };
  return null;
}

/** The web view's peer connections, where it has them. */
export const peerConnectionsSupported = () =>
  typeof globalThis.RTCPeerConnection === "function" && typeof globalThis.RTCDataChannel === "function";

export type PeerFactory = (config: RTCConfiguration) => RTCPeerConnection;

/** The STUN servers of the build, as ICE servers. */
export function iceServers(list: string = __PAGELIN_STUN_SERVERS__): RTCIceServer[] {
  const urls = list
    .split(/[\s,]+/)
    .map((u) => u.trim())
    .filter((u) => /^stuns?:/.test(u));
  return urls.length ? [{ urls }] : [];
}

/** Waits until the connection has gathered its candidates, or 3 s at most, so one offer or answer carries
 *  them all. */
function gathered(pc: RTCPeerConnection, ms = ICE_WAIT_MS): Promise<void> {
  if (pc.iceGatheringState === "complete") return Promise.resolve();
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer);
      pc.removeEventListener("icegatheringstatechange", check);
      resolve();
    };
    const check = () => pc.iceGatheringState === "complete" && done();
    const timer = setTimeout(done, ms);
    pc.addEventListener("icegatheringstatechange", check);
  });
}

/** What the host shows now: nothing in the lobby or without a page, else its page images. */
export interface HostPage {
  key: string;
  label: string;
  page: number;
  sources: string[];
}

export interface StreamHostDeps {
  factory: PeerFactory;
  config: RTCConfiguration;
  signal(to: string, sig: Signal): void;
  /** Decodes a page image, fits it in 2000 px and encodes it as JPEG. */
  encode(src: string): Promise<EncodedImage>;
  /** The number of open channels changed. */
  onCount(n: number): void;
}

interface Viewer {
  pc: RTCPeerConnection;
  channel: RTCDataChannel | null;
  sender: PageSender | null;
}

export class StreamHost {
  private viewers = new Map<string, Viewer>();
  private current: readonly (string | Uint8Array)[] = [NONE_MESSAGE];
  private shown = "";
  private seq = 0;
  private stopped = false;

  constructor(private deps: StreamHostDeps) {}

  get watching(): number {
    let n = 0;
    for (const v of this.viewers.values()) if (v.channel?.readyState === "open") n++;
    return n;
  }

  async onSignal(from: string, raw: unknown): Promise<void> {
    const sig = signalOf(raw);
    if (!sig || this.stopped || !from) return;
    if (sig.type === "bye") return this.drop(from);
    if (sig.type !== "offer") return;
    this.drop(from);
    if (this.viewers.size >= MAX_VIEWERS) return this.deps.signal(from, { type: "bye" });
    const pc = this.deps.factory(this.deps.config);
    const viewer: Viewer = { pc, channel: null, sender: null };
    this.viewers.set(from, viewer);
    const gone = () => this.viewers.get(from) === viewer && this.drop(from);
    pc.addEventListener("connectionstatechange", () => {
      if (pc.connectionState === "failed" || pc.connectionState === "closed") gone();
    });
    pc.addEventListener("datachannel", (e: RTCDataChannelEvent) => {
      const ch = e.channel;
      ch.binaryType = "arraybuffer";
      ch.bufferedAmountLowThreshold = SEND_LOW_BYTES;
      viewer.channel = ch;
      viewer.sender = new PageSender(ch);
      ch.addEventListener("bufferedamountlow", () => viewer.sender?.drained());
      ch.addEventListener("open", () => {
        viewer.sender?.send(this.current);
        this.deps.onCount(this.watching);
      });
      ch.addEventListener("close", gone);
      if (ch.readyState === "open") {
        viewer.sender.send(this.current);
        this.deps.onCount(this.watching);
      }
    });
    try {
      await pc.setRemoteDescription({ type: "offer", sdp: sig.sdp });
      await pc.setLocalDescription(await pc.createAnswer());
      await gathered(pc);
      if (this.viewers.get(from) !== viewer) return;
      this.deps.signal(from, { type: "answer", sdp: pc.localDescription?.sdp ?? "" });
    } catch {
      gone();
    }
  }

  /** The readers still in the room: anyone else's connection is dropped. */
  members(ids: readonly string[]): void {
    for (const id of [...this.viewers.keys()]) if (!ids.includes(id)) this.drop(id);
  }

  /** The host's visible pages changed: every viewer gets the new page (or "none"). */
  async show(page: HostPage | null): Promise<void> {
    const name = page ? `${page.key}\u0000${page.sources.join("\u0000")}` : "";
    if (name === this.shown) return;
    this.shown = name;
    const seq = ++this.seq;
    let messages: readonly (string | Uint8Array)[] = [NONE_MESSAGE];
    if (page && page.sources.length > 0) {
      try {
        const images = await Promise.all(page.sources.slice(0, 2).map((s) => this.deps.encode(s)));
        messages = pageMessages(
          { id: shapeId().slice(0, 8), key: page.key, label: page.label, page: page.page },
          images,
        );
      } catch {
        messages = [NONE_MESSAGE];
      }
    }
    if (seq !== this.seq || this.stopped) return;
    this.current = messages;
    for (const v of this.viewers.values()) v.sender?.send(messages);
  }

  stop(): void {
    this.stopped = true;
    for (const id of [...this.viewers.keys()]) this.drop(id);
  }

  private drop(id: string): void {
    const v = this.viewers.get(id);
    if (!v) return;
    this.viewers.delete(id);
    try {
      v.channel?.close();
      v.pc.close();
    } catch {
      // Already closed.
    }
    this.deps.onCount(this.watching);
  }
}

export type ViewerStatus = "connecting" | "live" | "failed" | "ended";

export interface ViewerState {
  status: ViewerStatus;
  page: StreamedPage | null;
}

export interface StreamViewerDeps {
  factory: PeerFactory;
  config: RTCConfiguration;
  signal(sig: Signal): void;
  onChange(state: ViewerState): void;
}

export class StreamViewer {
  private pc: RTCPeerConnection | null = null;
  private channel: RTCDataChannel | null = null;
  private collector = new PageCollector();
  private openTimer: ReturnType<typeof setTimeout> | null = null;
  private s: ViewerState = { status: "connecting", page: null };

  constructor(private deps: StreamViewerDeps) {}

  get state(): ViewerState {
    return this.s;
  }

  async start(): Promise<void> {
    const pc = this.deps.factory(this.deps.config);
    this.pc = pc;
    const ch = pc.createDataChannel(CHANNEL_LABEL, { ordered: true });
    ch.binaryType = "arraybuffer";
    this.channel = ch;
    this.set({ status: "connecting", page: null });
    this.openTimer = setTimeout(() => this.end("failed"), OPEN_WAIT_MS);
    ch.addEventListener("open", () => {
      this.clearTimer();
      if (this.s.status === "connecting") this.set({ ...this.s, status: "live" });
    });
    ch.addEventListener("close", () => this.end("ended"));
    ch.addEventListener("message", (e: MessageEvent) => this.message(e.data));
    pc.addEventListener("connectionstatechange", () => {
      if (pc.connectionState === "failed") this.end("failed");
    });
    try {
      await pc.setLocalDescription(await pc.createOffer());
      await gathered(pc);
      if (this.pc !== pc) return;
      this.deps.signal({ type: "offer", sdp: pc.localDescription?.sdp ?? "" });
    } catch {
      this.end("failed");
    }
  }

  async onSignal(raw: unknown): Promise<void> {
    const sig = signalOf(raw);
    if (!sig || !this.pc) return;
    if (sig.type === "bye") return this.end("ended");
    if (sig.type !== "answer" || this.pc.signalingState !== "have-local-offer") return;
    try {
      await this.pc.setRemoteDescription({ type: "answer", sdp: sig.sdp });
    } catch {
      this.end("failed");
    }
  }

  /** The reader stopped watching: the host is told and the connection closed. */
  stop(): void {
    if (this.pc) this.deps.signal({ type: "bye" });
    this.end("ended");
  }

  private message(data: unknown) {
    const got =
      typeof data === "string"
        ? this.collector.text(data)
        : data instanceof ArrayBuffer || data instanceof Uint8Array
          ? this.collector.bytes(data)
          : null;
    if (!got) return;
    this.set({ ...this.s, page: got.kind === "page" ? got.page : null });
  }

  private end(status: "failed" | "ended") {
    this.clearTimer();
    const pc = this.pc;
    if (!pc) return;
    this.pc = null;
    try {
      this.channel?.close();
      pc.close();
    } catch {
      // Already closed.
    }
    this.channel = null;
    this.set({ status, page: null });
  }

  private clearTimer() {
    if (this.openTimer) clearTimeout(this.openTimer);
    this.openTimer = null;
  }

  private set(s: ViewerState) {
    this.s = s;
    this.deps.onChange(s);
  }
}

/** What a viewer reads about the stream. */
export function viewerText(s: ViewerState, host: string): string {
  switch (s.status) {
    case "connecting":
      return `Connecting to ${host}'s pages…`;
    case "ended":
      return `${host} stopped sharing their pages, or has no room for another reader.`;
    case "failed":
      return `Couldn't reach ${host}'s computer directly from this network. Ask them to send the volume instead.`;
    default:
      return s.page ? "" : `Waiting for ${host}'s page…`;
  }
}

export const viewerBar = (host: string, page: StreamedPage) =>
  `Reading ${host}'s pages · ${page.header.label} · page ${page.header.page + 1}`;
