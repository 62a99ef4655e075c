// The short code two devices show for each other, made from both certificate fingerprints in either order:
// the same on both sides only when each holds the other's real certificate, so the user can compare them
// before trusting a device.
import { useEffect, useState } from "react";
import { isFingerprint } from "./trust";

/** "123 456" for a pair of fingerprints; null when either is not one. */
export async function pairCode(a: unknown, b: unknown): Promise<string | null> {
  if (!isFingerprint(a) || !isFingerprint(b)) return null;
  const [low, high] = a < b ? [a, b] : [b, a];
  const bytes = new TextEncoder().encode(`pagelin share pair ${low} ${high}`);
  const d = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
  const n = ((d[0] << 24) | (d[1] << 16) | (d[2] << 8) | d[3]) >>> 0;
  const six = String(n % 1_000_000).padStart(6, "0");
  return `${six.slice(0, 3)} ${six.slice(3)}`;
}

/** The pair's code once worked out; null until then and for a device without a fingerprint. */
export function usePairCode(own: unknown, other: unknown): string | null {
  const [code, setCode] = useState<string | null>(null);
  useEffect(() => {
    let alive = true;
    setCode(null);
    pairCode(own, other).then(
      (c) => alive && setCode(c),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [own, other]);
  return code;
}
