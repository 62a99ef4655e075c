// A reader who lacks the room's volume: asking the host to send it over Pagelin Share, the host's side that
// finds the file and the asking computer, and the sentences the asking reader reads.
import type { SendItem, SharePeer, ShareStatus } from "../api/share";
import { titleKeyOf } from "../library/titleKey";
import { labelNumber } from "./follow";
import type { Want } from "./records";

export type WantReply = "sending" | "declined" | "unreachable" | "missing";
/** The asking reader's own request: "asked" until the host answers, "noshare" when Share is off here. */
export type WantStatus = "asked" | "noshare" | WantReply;

export const PEER_TRIES = 5;
export const PEER_WAIT_MS = 1500;

/** What the asking reader reads about its request. */
export function wantText(status: WantStatus | string, name: string): string {
  switch (status) {
    case "asked":
      return `Asked ${name}. It comes over Pagelin Share when you're on the same Wi-Fi.`;
    case "sending":
      return `${name} is sending it. Accept it when it arrives and you'll jump to their page.`;
    case "declined":
      return `${name} can't send it right now.`;
    case "unreachable":
      return `${name}'s Pagelin couldn't find this computer. Be on the same Wi-Fi, with Pagelin Share on.`;
    case "missing":
      return `${name} isn't reading a file they can send.`;
    default:
      return "Pagelin Share couldn't start here. Turn it on in Share.";
  }
}

/** The host's prompt for one request. */
export const wantPrompt = (w: { name: string; item: { label: string } }) =>
  `${w.name} doesn't have ${w.item.label} and asks you to send it with Pagelin Share (you need to be on the same Wi-Fi).`;

/** The shareable item a request names: the one whose label has the same match key, else the item of the
 *  same kind with the same number. */
export function pickItem(items: readonly SendItem[], label: string): SendItem | null {
  const key = titleKeyOf(label);
  const shown = (i: SendItem) => i.label || i.name || "";
  const same = key ? items.find((i) => titleKeyOf(shown(i)) === key) : undefined;
  if (same) return same;
  const want = labelNumber(label);
  if (!want) return null;
  return (
    items.find((i) => {
      const has = labelNumber(shown(i));
      const kind = want.kind === "vol" ? "volume" : "chapter";
      return i.kind === kind && has?.kind === want.kind && has.n === want.n;
    }) ?? null
  );
}

export interface ShareTools {
  status(): Promise<ShareStatus>;
  /** Starts local sharing under the stored name with the library roots. */
  start(): Promise<ShareStatus>;
  peers(): Promise<SharePeer[]>;
  seriesItems(path: string, title: string): Promise<SendItem[]>;
  send(peerId: string, items: SendItem[]): Promise<unknown>;
  library(): readonly { title: string; path: string }[];
  wait(ms: number): Promise<void>;
}

/** This computer's device id on the local-share network, starting Share when it is off; null without one. */
export async function shareId(t: Pick<ShareTools, "status" | "start">): Promise<string | null> {
  try {
    const s = await t.status();
    if (s.running && s.id) return s.id;
    return (await t.start()).id || null;
  } catch {
    return null;
  }
}

/** The host's "Send it": finds the file and the asking computer and offers it over Share. A request for
 *  another series than the one the host reads is answered "missing": the prompt names only the label, so
 *  the host could not tell what would leave their library. */
export async function sendWant(t: ShareTools, w: Want, reading: string | null): Promise<WantReply> {
  const key = titleKeyOf(w.item.series);
  if (!key || !w.device) return "missing";
  if (reading !== null && titleKeyOf(reading) !== key) return "missing";
  const series = t.library().find((s) => s.path && titleKeyOf(s.title) === key);
  if (!series) return "missing";
  const items = await t.seriesItems(series.path, series.title).catch(() => [] as SendItem[]);
  const item = pickItem(items, w.item.label);
  if (!item) return "missing";
  if (!(await shareId(t))) return "unreachable";
  let peer: SharePeer | undefined;
  for (let i = 0; i < PEER_TRIES && !peer; i++) {
    if (i > 0) await t.wait(PEER_WAIT_MS);
    const peers = await t.peers().catch(() => [] as SharePeer[]);
    peer = peers.find((p) => p.id === w.device);
  }
  if (!peer) return "unreachable";
  try {
    await t.send(peer.id, [item]);
  } catch {
    return "unreachable";
  }
  return "sending";
}
