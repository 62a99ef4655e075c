// Release versions compared part by part as numbers, so "1.10.0" is newer than "1.9.0".

/** Negative, zero or positive as a is older than, the same as or newer than b. Parts split at "." and
 *  "-"; a part that is not a number counts as 0, a missing part as 0. */
export function compareVersions(a: string, b: string): number {
  const parts = (v: string) =>
    v
      .replace(/^v/i, "")
      .split(/[.-]/)
      .map((p) => (/^\d+$/.test(p) ? Number(p) : 0));
  const x = parts(a);
  const y = parts(b);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  return 0;
}

export const isNewerVersion = (candidate: string, current: string) => compareVersions(candidate, current) > 0;
