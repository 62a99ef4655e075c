// Pagelin Share wrappers: on and off, peers, offers received, transfers sent, sendable items and sending.
// Outside the desktop shell Share is unavailable: lists are empty, the status is off and starting fails.
import { call, desktopOnly, outsideValue } from "../transport/command";

export interface ShareDevice {
  id: string;
  name: string;
  platform: string;
  version?: string;
  tls?: number | null;
  /** Set on a received offer only when the sender proved this certificate in the TLS handshake. */
  fp?: string | null;
}

export interface ShareStatus {
  running: boolean;
  id?: string;
  name?: string;
  platform?: string;
  port?: number;
  tls_port?: number;
  fingerprint?: string;
  discovery?: boolean;
  urls?: string[];
}

export interface SharePeer {
  id: string;
  name: string;
  platform: string;
  version: string;
  addr: string | null;
  secure: boolean;
  /** Its last announcement dropped TLS or named another certificate than the one its id is pinned to. */
  changed?: boolean;
  pull: boolean;
  last_seen: number;
  /** The certificate fingerprint it announces, which sending to it pins; none when it serves no TLS. */
  fp?: string;
}

export interface OfferItem {
  series: string;
  kind: string;
  name: string;
  size: number;
}

export interface SendItem extends OfferItem {
  path: string;
  label: string;
}

export interface IncomingOffer {
  id: string;
  from: ShareDevice;
  items: OfferItem[]; // the first 100 at most
  count?: number; // all of them
  volumes?: number;
  status: string;
  received: number[];
  skipped: number[];
  bytes: number;
  total: number;
  created: number;
  folders: string[];
  /** Its id is bound to another certificate than the one it proved (or it proved none). */
  changed?: boolean;
  /** The pair code, once the sender's nonce opened its commitment. */
  code?: string;
  /** Why the offer was stopped (the pair code's exchange failed). */
  error?: string;
}

export interface ShareTransfer {
  id: string;
  peer: string;
  peer_name: string;
  peer_platform: string;
  items: OfferItem[];
  status: string;
  bytes: number;
  total: number;
  current: string;
  done: number;
  count: number;
  error: string;
  created: number;
  /** Pushed over plain HTTP: the device never announced TLS. */
  plain?: boolean;
  /** The pair code, once both nonces are open. */
  code?: string;
}

export interface ReceivedSummary {
  id: string;
  from?: ShareDevice;
  series?: string[];
  count?: number;
}

export const SHARE_NEEDS_DESKTOP = "Pagelin Share needs the desktop app.";
const OFF: ShareStatus = { running: false };
const needsDesktop = desktopOnly(SHARE_NEEDS_DESKTOP);

export const shareStart = (name: string, roots: string[]) =>
  call<ShareStatus>("share_start", { name, roots }, needsDesktop);
export const shareStop = () => call<ShareStatus>("share_stop", undefined, outsideValue(OFF));
export const shareStatus = () => call<ShareStatus>("share_status", undefined, outsideValue(OFF));
export const shareSetRoots = (roots: string[]) => call<null>("share_set_roots", { roots }, outsideValue(null));
export const sharePeers = () => call<SharePeer[]>("share_peers", undefined, outsideValue([]));
export const shareSetTrusted = (devices: { id: string; fp: string }[]) =>
  call<null>("share_set_trusted", { devices }, outsideValue(null));
export const shareIncoming = () => call<IncomingOffer[]>("share_incoming", undefined, outsideValue([]));
export const shareTransfers = () => call<ShareTransfer[]>("share_transfers", undefined, outsideValue([]));
export const shareRespond = (id: string, accept: boolean) =>
  call<IncomingOffer>("share_respond", { id, accept }, needsDesktop);
export const shareSeriesItems = (path: string, title: string) =>
  call<SendItem[]>("share_series_items", { path, title }, outsideValue([]));
export const shareSend = (peerId: string, items: SendItem[]) =>
  call<string>("share_send", { peerId, items }, needsDesktop);
export const shareCancel = (id: string) => call<null>("share_cancel", { id }, needsDesktop);
