// Local storage as the front end uses it: text values, failures ignored, numbers re-validated on every read.
/** A JSON object (not null, not a list): what stored records are checked with before their fields are read. */
export const isRecord = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

export function readText(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeText(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    /* storage full or unavailable: the value lives in memory only */
  }
}

export function removeKey(key: string): boolean {
  try {
    const had = window.localStorage.getItem(key) !== null;
    window.localStorage.removeItem(key);
    return had;
  } catch {
    return false;
  }
}

/** Booleans are "1"/"0"; `defaultOn` decides what any other value means. */
export function readFlag(key: string, defaultOn: boolean): boolean {
  const v = readText(key);
  return defaultOn ? v !== "0" : v === "1";
}

export function writeFlag(key: string, on: boolean): void {
  writeText(key, on ? "1" : "0");
}

/** An integer in [min, max]; anything else (missing, foreign, out of range) gives the default. */
export function readInt(key: string, min: number, max: number, fallback: number): number {
  const v = readText(key);
  if (v === null || v.trim() === "") return fallback;
  const n = Number(v);
  return Number.isInteger(n) && n >= min && n <= max ? n : fallback;
}

/** A JSON record; unreadable gives null. */
export function readJson(key: string): unknown {
  const v = readText(key);
  if (v === null) return null;
  try {
    return JSON.parse(v);
  } catch {
    return null;
  }
}

export function writeJson(key: string, value: unknown): void {
  writeText(key, JSON.stringify(value));
}
