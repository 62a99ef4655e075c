// How the section names a connected device and what it last did.
import type { ClientRecord } from "../api/opds";
import { plural } from "../controls/format";

const LOOPBACK = new Set(["127.0.0.1", "::1"]);

/** "Tab · Remote", "Tab · 192.168.1.20", or the place alone without a name. Relayed requests arrive on
 *  loopback, so loopback reads as remote. */
export function clientTitle(c: Pick<ClientRecord, "ip" | "name">): string {
  const remote = LOOPBACK.has(c.ip);
  if (c.name) return `${c.name} · ${remote ? "Remote" : c.ip}`;
  return remote ? "Remote device" : c.ip;
}

export function ageText(lastSeenSeconds: number, nowMs = Date.now()): string {
  const s = Math.max(0, Math.floor(nowMs / 1000 - lastSeenSeconds));
  if (s < 5) return "just now";
  if (s < 60) return `${s}s ago`;
  if (s < 3600) return `${Math.floor(s / 60)}m ago`;
  return `${Math.floor(s / 3600)}h ago`;
}

export function clientDetail(c: ClientRecord, nowMs = Date.now()): string {
  const parts = [c.last_activity || "Connected"];
  if (c.downloads > 0) parts.push(`${c.downloads} ${plural(c.downloads, "download")}`);
  parts.push(ageText(c.last_seen, nowMs));
  return parts.join(" · ");
}
