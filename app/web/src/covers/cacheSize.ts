// How the cover cache size and its usage read in Settings.
export const CACHE_SIZES: [string, number][] = [
  ["1 GB", 1024],
  ["2 GB", 2048],
  ["5 GB", 5120],
  ["10 GB", 10240],
];

export function formatMiB(mb: number): string {
  if (mb >= 1024) {
    const gb = mb / 1024;
    return (Number.isInteger(gb) ? String(gb) : gb.toFixed(1)) + " GB";
  }
  return `${mb} MB`;
}

export const TRIM_SENTENCE =
  "Cached covers past this size are trimmed (least-recently-seen first) and regenerate the next time you view them.";

export function usageLine(stats: { limit_mb: number; used_mb: number } | null): string {
  return (stats ? `${formatMiB(stats.used_mb)} of ${formatMiB(stats.limit_mb)} used. ` : "") + TRIM_SENTENCE;
}
