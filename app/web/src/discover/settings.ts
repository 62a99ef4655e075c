// Discover's stored choices, read leniently (a hostile or broken value becomes the default) and written
// at once; a storage failure leaves the choice for this run only.
import { DISCOVER_KEYS } from "../store/keys";
import { readJson, readText, writeJson, writeText } from "../store/storage";
import { rulesOf, type TagRules } from "./tagRules";

export { readAdultMode, writeAdultMode } from "../store/adultMode";

export type Layout = "grid" | "list";

export const readLayout = (): Layout => (readText(DISCOVER_KEYS.view) === "list" ? "list" : "grid");
export const writeLayout = (v: Layout) => writeText(DISCOVER_KEYS.view, v);

export const readRules = (): TagRules => rulesOf(readJson(DISCOVER_KEYS.hidden));
export const writeRules = (r: TagRules) => writeJson(DISCOVER_KEYS.hidden, r);

export function readFavorites(): string[] {
  const v = readJson(DISCOVER_KEYS.favorites);
  if (!Array.isArray(v)) return [];
  const ids = v.map((x) => (typeof x === "number" && Number.isFinite(x) ? String(x) : x));
  return [...new Set(ids.filter((x): x is string => typeof x === "string" && x !== ""))];
}
export const writeFavorites = (ids: readonly string[]) => writeJson(DISCOVER_KEYS.favorites, ids);
