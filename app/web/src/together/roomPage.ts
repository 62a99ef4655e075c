// What a room adds to the page this reader sees: the drawing tools and their choices, and the host's pages
// streamed here. The page layer and the panel both read it.
import type { ReaderController } from "../reader/controller";
import { moduleState } from "../store/moduleState";
import { pageKey, readerColor, STAMPS, type Tool } from "./drawing";
import { encodePageImage } from "./pageImage";
import {
  iceServers,
  peerConnectionsSupported,
  StreamHost,
  StreamViewer,
  type PeerFactory,
  type ViewerState,
} from "./pageStream";
import type { RoomClient } from "./roomClient";
import type { RoomState } from "./roomState";

export interface RoomPageState {
  /** "Draw on the page": the pointer draws instead of turning pages. */
  drawing: boolean;
  tool: Tool;
  /** Chosen colour; null takes the reader's own by its member id. */
  color: string | null;
  stamp: string;
  /** Drawings hidden for this reader only. */
  hidden: boolean;
  /** The host's pages streamed here, while the reader watches them. */
  viewer: ViewerState | null;
  /** Host: open channels to viewers. */
  watching: number;
}

interface Store {
  s: RoomPageState;
  subs: Set<() => void>;
  viewer: StreamViewer | null;
  offViewer: (() => void) | null;
}
let st: Store;
moduleState(() => {
  st?.viewer?.stop();
  st?.offViewer?.();
  st = {
    s: { drawing: false, tool: "pen", color: null, stamp: STAMPS[0], hidden: false, viewer: null, watching: 0 },
    subs: new Set(),
    viewer: null,
    offViewer: null,
  };
});

export const roomPageState = () => st.s;
export function subscribeRoomPage(fn: () => void): () => void {
  st.subs.add(fn);
  return () => void st.subs.delete(fn);
}
export function setRoomPage(p: Partial<RoomPageState>): void {
  st.s = { ...st.s, ...p };
  for (const fn of [...st.subs]) fn();
}

export const colorOf = (page: RoomPageState, you: string) => page.color ?? readerColor(you);

const peerFactory: PeerFactory = (config) => new RTCPeerConnection(config);
const config = (): RTCConfiguration => ({ iceServers: iceServers() });

/** Whether the stream can run here: peer connections in the web view. */
export const streamSupported = () => peerConnectionsSupported();

/** "Read <host>'s pages": connects to the host and shows its pages here until stopped. */
export function watchHost(client: RoomClient, factory: PeerFactory = peerFactory): void {
  stopWatching();
  const host = client.getState().room?.host;
  if (!host) return;
  const viewer = new StreamViewer({
    factory,
    config: config(),
    signal: (sig) => void client.sendRtc(host, sig),
    onChange: (viewerState) => setRoomPage({ viewer: viewerState }),
  });
  st.viewer = viewer;
  st.offViewer = client.onRtc((from, sig) => {
    if (from === client.getState().room?.host) void viewer.onSignal(sig);
  });
  void viewer.start();
}

export function stopWatching(): void {
  st.viewer?.stop();
  st.offViewer?.();
  st.viewer = null;
  st.offViewer = null;
  if (st.s.viewer) setRoomPage({ viewer: null });
}

/** The page key marks and pings go under: the streamed page's while watching, else the reader's own. */
export function currentPageKey(ctl: ReaderController): string {
  const streamed = st.s.viewer?.page?.header.key;
  if (streamed) return streamed;
  const p = ctl.position();
  return p ? pageKey(p) : "";
}

/** The host's side while the room streams: one connection per viewer, fed the reader's shown pages. Answers
 *  a stop function. */
export function runStreamHost(client: RoomClient, ctl: ReaderController, factory: PeerFactory = peerFactory) {
  const host = new StreamHost({
    factory,
    config: config(),
    signal: (to, sig) => void client.sendRtc(to, sig),
    encode: encodePageImage,
    onCount: (n) => setRoomPage({ watching: n }),
  });
  const show = () => {
    const s = client.getState();
    const p = ctl.position();
    void host.show(
      s.lobby || !p ? null : { key: pageKey(p), label: p.label, page: p.page, sources: ctl.pageSources() },
    );
  };
  let members = "";
  const onRoom = (s: RoomState) => {
    const ids = (s.room?.members ?? []).map((m) => m.id);
    if (ids.join() !== members) {
      members = ids.join();
      host.members(ids);
    }
    show();
  };
  const offRtc = client.onRtc((from, sig) => void host.onSignal(from, sig));
  const offRoom = client.subscribe(() => onRoom(client.getState()));
  const offReader = ctl.subscribe(show);
  onRoom(client.getState());
  return () => {
    offRtc();
    offRoom();
    offReader();
    host.stop();
    setRoomPage({ watching: 0 });
  };
}
