// The Share client: the running flag the rail and the root follow, the time of the last Share activity, the
// stored switch and name, and the commands and events of the back end as the page and the root use them.
import {
  SHARE_NEEDS_DESKTOP,
  shareCancel,
  shareIncoming,
  sharePeers,
  shareRespond,
  shareSend,
  shareSeriesItems,
  shareSetRoots,
  shareStart,
  shareStatus,
  shareStop,
  shareTransfers,
  type SendItem,
  type ShareStatus,
} from "../api/share";
import { SHARE_KEYS } from "../store/keys";
import { moduleState } from "../store/moduleState";
import { readInt, readText, writeText } from "../store/storage";
import { isDesktop } from "../transport/desktop";
import { listenWhileAlive } from "../transport/events";
import { sendTrusted } from "./trust";

export const NAME_LIMIT = 60;

interface ClientState {
  running: boolean;
  subscribers: Set<() => void>;
  activity: number;
  roots: string[];
  /** This device's certificate, as the last status named it. */
  fingerprint?: string;
}
let st: ClientState;
moduleState(() => {
  st = { running: false, subscribers: new Set(), activity: Date.now(), roots: [] };
});

export const isRunning = () => st.running;
export function subscribeRunning(fn: () => void): () => void {
  st.subscribers.add(fn);
  return () => void st.subscribers.delete(fn);
}
function setRunning(on: boolean): void {
  if (on === st.running) return;
  if (on) touch();
  st.running = on;
  for (const fn of [...st.subscribers]) fn();
}
const runningOf = (status: ShareStatus | null | undefined, fallback: boolean) => {
  if (status && "fingerprint" in status) st.fingerprint = status.fingerprint;
  return typeof status?.running === "boolean" ? status.running : fallback;
};

/** This device's certificate fingerprint while Share runs with TLS. */
export const ownFingerprint = () => st.fingerprint;

export const touch = () => void (st.activity = Date.now());
export const lastActivity = () => st.activity;

export const storedName = () => [...(readText(SHARE_KEYS.name) ?? "")].slice(0, NAME_LIMIT).join("");
export const storeName = (name: string) => writeText(SHARE_KEYS.name, [...name].slice(0, NAME_LIMIT).join(""));
export const autoOffMinutes = () => readInt(SHARE_KEYS.autoOffMinutes, 0, 24 * 60, 0);

/** The library roots received items are saved in; the root keeps them current. */
export const libraryRoots = () => st.roots;

export async function start(name: string = storedName()): Promise<ShareStatus> {
  if (!isDesktop) throw new Error(SHARE_NEEDS_DESKTOP);
  const status = await shareStart(name, st.roots);
  void sendTrusted();
  setRunning(runningOf(status, true));
  writeText(SHARE_KEYS.enabled, "1");
  storeName(name);
  return status;
}

export async function stop(): Promise<ShareStatus> {
  writeText(SHARE_KEYS.enabled, "0");
  if (!isDesktop) {
    setRunning(false);
    return { running: false };
  }
  const status = await shareStop();
  setRunning(runningOf(status, false));
  return status;
}

/** Starts Share again when it was left on; nothing otherwise or on a failure. */
export async function resume(): Promise<ShareStatus | undefined> {
  if (!isDesktop || readText(SHARE_KEYS.enabled) !== "1") return undefined;
  try {
    const status = await shareStart(storedName(), st.roots);
    void sendTrusted();
    setRunning(runningOf(status, false));
    return status;
  } catch {
    return undefined;
  }
}

export async function status(): Promise<ShareStatus> {
  if (!isDesktop) return { running: false };
  const s = await shareStatus();
  setRunning(runningOf(s, false));
  return s;
}

export async function setRoots(roots: string[] = st.roots): Promise<void> {
  st.roots = [...roots];
  if (!isDesktop) return;
  await shareSetRoots(st.roots).catch(() => {});
}

export const peers = sharePeers;
export const incoming = shareIncoming;
export const transfers = shareTransfers;
export const respond = (id: string, accept: boolean) => shareRespond(id, accept);
export const seriesItems = (path: string, title: string) => shareSeriesItems(path, title);
export const send = (peerId: string, items: SendItem[]) => shareSend(peerId, items);
export const cancel = (id: string) => shareCancel(id);

export type ShareEventName = "peers" | "offer" | "incoming" | "transfer" | "received";

/** Listens to "share:" + each key; one function stops them all. Outside the shell nothing is heard. */
export function listen(handlers: Partial<Record<ShareEventName, (payload: unknown) => void>>): () => void {
  const stops = Object.entries(handlers).map(([k, h]) => listenWhileAlive<unknown>(`share:${k}`, (p) => h?.(p)));
  return () => stops.forEach((s) => s());
}
