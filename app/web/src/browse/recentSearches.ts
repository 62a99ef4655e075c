// Per-view recent searches: newest first, at most 8, no case-insensitive duplicates, at least 2 characters.
import { readJson, removeKey, writeJson } from "../store/storage";
import { recentSearchesKey } from "../store/keys";

const MAX = 8;
const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

export function readRecent(scope: string): string[] {
  const v = readJson(recentSearchesKey(scope));
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string" && x !== "") : [];
}

export function addRecent(scope: string, text: string): string[] {
  const t = text.trim();
  const list = readRecent(scope);
  if (t.length < 2) return list;
  const next = [t, ...list.filter((x) => !same(x, t))].slice(0, MAX);
  writeJson(recentSearchesKey(scope), next);
  return next;
}

export function removeRecent(scope: string, text: string): string[] {
  const t = text.trim();
  const next = readRecent(scope).filter((x) => !same(x, t));
  writeJson(recentSearchesKey(scope), next);
  return next;
}

export function clearRecent(scope: string): string[] {
  removeKey(recentSearchesKey(scope));
  return [];
}
