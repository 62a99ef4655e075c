// Where the room service is, and whether the account's token may be sent there.
import { TOGETHER_KEYS } from "../store/keys";
import { readText } from "../store/storage";

export const DEFAULT_TOGETHER_URL = __PAGELIN_TOGETHER_URL__;

/** The stored address of the room service, else the build's. */
export function togetherUrl(): string {
  return readText(TOGETHER_KEYS.url)?.trim() || DEFAULT_TOGETHER_URL;
}

const LOOPBACK = new Set(["127.0.0.1", "[::1]"]);

/** The bearer token goes only to the site's own room service over TLS, or to a stand-in on this machine:
 *  an address someone stored for another host never receives it. */
export function tokenAllowedFor(url: string, siteHost = __PAGELIN_SITE_HOST__): boolean {
  let u: URL;
  try {
    u = new URL(url);
  } catch {
    return false;
  }
  if (u.username || u.password) return false;
  if (LOOPBACK.has(u.hostname)) return u.protocol === "ws:" || u.protocol === "wss:";
  return u.protocol === "wss:" && !!siteHost && u.host.toLowerCase() === siteHost.toLowerCase();
}

/** The rooms list's address: the WebSocket URL over http(s), without one trailing "/", + "/rooms". */
export function roomsBase(url = togetherUrl()): string {
  return url.replace(/^ws/i, "http").replace(/\/$/, "") + "/rooms";
}
