// Reading fields of stored or received JSON: each narrower keeps a value of its kind and gives a plain default for
// anything else, so a damaged record reads as empty fields rather than failing.
import { isRecord } from "./storage";

/** Text as it stands; anything else "". One argument, so it serves as a `map` callback. */
export const str = (v: unknown): string => (typeof v === "string" ? v : "");
export const strOr = (v: unknown, fallback: string): string => (typeof v === "string" ? v : fallback);
/** A finite number; anything else (NaN, Infinity, numeric text) `fallback`. */
export const num = (v: unknown, fallback = 0): number => (typeof v === "number" && Number.isFinite(v) ? v : fallback);
export const numOrNull = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
/** A finite number not below zero (a size, a count, a time); anything else 0. */
export const nonNegative = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? v : 0);
/** A number, or numeric text read as one (settings that were typed in); `fallback` otherwise. */
export const numeric = (v: unknown, fallback = 0): number => {
  const n = typeof v === "number" ? v : typeof v === "string" && v.trim() !== "" ? Number(v) : NaN;
  return Number.isFinite(n) ? n : fallback;
};
/** Only `true` is true. */
export const bool = (v: unknown): boolean => v === true;
/** An object's fields; anything else (null, a list) no fields. */
export const obj = (v: unknown): Record<string, unknown> => (isRecord(v) ? v : {});
export const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
/** The texts of a list, other items left out. */
export const strings = (v: unknown): string[] => list(v).filter((x): x is string => typeof x === "string");
/** A list with something in it, else null (to fall through with `??`). */
export const nonEmpty = (v: unknown): unknown[] | null => (Array.isArray(v) && v.length > 0 ? v : null);
/** Any value written as text, a missing one (null, undefined) as "". */
export const asText = (v: unknown): string => (v == null ? "" : String(v));
