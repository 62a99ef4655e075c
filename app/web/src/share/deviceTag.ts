// Three digits that tell apart devices of one name, made from both certificate fingerprints in either order:
// both devices work out the same digits for each other. A name, not a check: the pair code of an offer,
// which comes from a commit-then-reveal exchange, is what the user compares.
import { isFingerprint } from "./trust";

/** "123" for a pair of fingerprints; null when either is not one. */
export async function deviceTag(a: unknown, b: unknown): Promise<string | null> {
  if (!isFingerprint(a) || !isFingerprint(b)) return null;
  const [low, high] = a < b ? [a, b] : [b, a];
  const bytes = new TextEncoder().encode(`pagelin share pair ${low} ${high}`);
  const d = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
  const n = ((d[0] << 24) | (d[1] << 16) | (d[2] << 8) | d[3]) >>> 0;
  return String(n % 1000).padStart(3, "0");
}
