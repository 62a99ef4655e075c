// What the section's QR code carries: a network address with the credentials, or the remote-pairing page with
// the account token.
import { REMOTE_PAIR_URL } from "./settings";

export type QrMode = "lan" | "remote";

/** The address the code carries: the one the user picked while it is still listed, else the first not on
 *  loopback, else the first. */
export function lanUrl(urls: string[], picked: string | null = null): string | null {
  if (picked && urls.includes(picked)) return picked;
  return urls.find((u) => !u.includes("127.0.0.1")) ?? urls[0] ?? null;
}

export function qrPayload(
  mode: QrMode,
  p: { urls: string[]; picked?: string | null; user: string; pass: string; token: string; pairUrl?: string },
): string | null {
  if (mode === "remote") return JSON.stringify({ v: 1, m: "remote", url: p.pairUrl ?? REMOTE_PAIR_URL, t: p.token });
  const url = lanUrl(p.urls, p.picked);
  return url === null ? null : JSON.stringify({ v: 1, m: "lan", url, u: p.user, p: p.pass });
}
