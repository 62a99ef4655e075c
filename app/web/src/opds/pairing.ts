// What the section's QR code carries: the LAN address with the credentials, or the remote-pairing page with
// the account token.
import { REMOTE_PAIR_URL } from "./settings";

export type QrMode = "lan" | "remote";

/** The address a phone on the same network can reach: the first not on loopback, else the first. */
export function lanUrl(urls: string[]): string | null {
  return urls.find((u) => !u.includes("127.0.0.1")) ?? urls[0] ?? null;
}

export function qrPayload(
  mode: QrMode,
  p: { urls: string[]; user: string; pass: string; token: string; pairUrl?: string },
): string | null {
  if (mode === "remote") return JSON.stringify({ v: 1, m: "remote", url: p.pairUrl ?? REMOTE_PAIR_URL, t: p.token });
  const url = lanUrl(p.urls);
  return url === null ? null : JSON.stringify({ v: 1, m: "lan", url, u: p.user, p: p.pass });
}
