// Size texts of the translation views: downloads count in decimal megabytes, stores in units of 1,024.
const KIB = 1024;
const MIB = KIB * KIB;

const bytesOf = (n: unknown) => (typeof n === "number" && Number.isFinite(n) && n > 0 ? n : 0);

/** Decimal megabytes to the nearest whole number: 12,400,000 → 12. */
export const megabytes = (bytes: number) => Math.round(bytesOf(bytes) / 1_000_000);

/** A store's size: whole KB below 1 MiB (at least 1 unless empty), else MB with one decimal. */
export function storeSize(bytes: number): string {
  const n = bytesOf(bytes);
  if (n >= MIB) return `${(n / MIB).toFixed(1)} MB`;
  return `${n === 0 ? 0 : Math.max(1, Math.round(n / KIB))} KB`;
}

/** A series' saved pages in whole KB, never 0. */
export const seriesKb = (bytes: number) => `${Math.max(1, Math.round(bytesOf(bytes) / KIB))} KB`;
