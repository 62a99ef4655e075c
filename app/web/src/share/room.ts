// What a reading room may ask of Share: this device's Share id, and sending a volume or chapter another
// reader wants. Nothing leaves the device before the user says so.
import type { SendItem } from "../api/share";
import type { AskConfirm } from "../controls/confirm";
import type { ToastApi } from "../controls/toasts";
import type { LibrarySeries } from "../library/types";
import { isDesktop } from "../transport/desktop";
import * as share from "./client";
import { markedNumber, wantedUnit } from "./numbers";

export const PEER_LOOKUPS = 5;
export const PEER_WAIT_MS = 1500;

export type WantedAnswer = "sending" | "missing" | "unreachable" | "declined";

export interface WantedItem {
  item: { series: string; label: string };
  /** The Share id of the device to send to. */
  device: string;
  /** The name of the reader who asked. */
  name: string;
}

export interface RoomDeps {
  library: readonly Pick<LibrarySeries, "title" | "path">[];
  /** Asks before sending; left out where the room's own prompt already asked. */
  askConfirm?: AskConfirm;
  toast: ToastApi["push"];
  openShare: () => void;
  wait?: (ms: number) => Promise<void>;
}

/** Lower case, accents and every character but a–z and 0–9 dropped. */
export const normalised = (s: string) =>
  s
    .toLowerCase()
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[^a-z0-9]/g, "");

const shownName = (i: SendItem) => i.label || i.name;

/** The item of the list the label names: the same text, else the first of its kind with its number. */
export function pickWanted(items: readonly SendItem[], label: string): SendItem | undefined {
  const want = normalised(label);
  const same = items.find((i) => normalised(shownName(i)) === want);
  if (same) return same;
  const { kind, n } = wantedUnit(label);
  if (n === null) return undefined;
  return items.find((i) => (i.kind === "volume") === (kind === "volume") && markedNumber(shownName(i), kind) === n);
}

async function ensureRunning(): Promise<void> {
  if (!share.isRunning()) await share.start();
}

/** This device's Share id; Share is started first when it is off. */
export async function roomShareId(): Promise<string> {
  if (!isDesktop) return "";
  await ensureRunning();
  share.touch();
  return (await share.status()).id ?? "";
}

export async function sendWanted(deps: RoomDeps, want: WantedItem): Promise<WantedAnswer> {
  if (!isDesktop) return "unreachable";
  const series = deps.library.find((s) => normalised(s.title) === normalised(want.item.series));
  if (!series?.path) return "missing";
  const items = await share.seriesItems(series.path, series.title).catch(() => []);
  const item = pickWanted(items, want.item.label);
  if (!item) return "missing";
  const ok =
    !deps.askConfirm ||
    (await deps.askConfirm({
      title: `“${shownName(item)}” was asked for by ${want.name}. Send it?`,
      okLabel: "Send",
      cancelLabel: "Don't send",
    }));
  if (ok !== true) return "declined";
  await ensureRunning().catch(() => {});
  share.touch();
  const wait = deps.wait ?? ((ms: number) => new Promise<void>((r) => setTimeout(r, ms)));
  let found = false;
  for (let i = 0; i < PEER_LOOKUPS && !found; i++) {
    const peers = await share.peers().catch(() => []);
    found = peers.some((p) => p.id === want.device);
    if (!found && i < PEER_LOOKUPS - 1) await wait(PEER_WAIT_MS);
  }
  if (!found) return "unreachable";
  try {
    await share.send(want.device, [item]);
  } catch {
    return "unreachable";
  }
  deps.toast(`Sending ${shownName(item)} to ${want.name}.`, "success", 4200, {
    label: "View",
    onClick: deps.openShare,
  });
  return "sending";
}
