// The library's folders as the user set them up: roots, the download root, and what is remembered per root.
import { isRecord, readJson, readText, writeJson, writeText } from "../store/storage";
import type { RemoteRecord } from "./types";
import { DOWNLOAD_ROOT_KEY, INCLUDE_KEY, NETWORK_ROOTS_KEY, REMOTES_KEY, ROOTS_KEY, ROOT_KEY } from "../store/keys";

const nonEmpty = (list: unknown[]): string[] => list.filter((p): p is string => typeof p === "string" && p !== "");
const unique = (list: string[]): string[] => [...new Set(list)];

export function getRoots(): string[] {
  const stored = readJson(ROOTS_KEY);
  if (Array.isArray(stored) && stored.length > 0) return nonEmpty(stored);
  const single = readText(ROOT_KEY);
  return single ? [single] : [];
}

export function saveRoots(list: string[]): void {
  const clean = nonEmpty(list);
  writeJson(ROOTS_KEY, clean);
  writeText(ROOT_KEY, clean[0] ?? "");
}

export function addRoot(path: string): string[] {
  const roots = getRoots();
  if (!path || roots.includes(path)) return roots;
  const next = [...roots, path];
  saveRoots(next);
  return next;
}

export function removeRoot(path: string): string[] {
  setRemote(path, null);
  setIncludeList(path, null);
  const next = getRoots().filter((r) => r !== path);
  saveRoots(next);
  return next;
}

export function getDownloadRoot(): string {
  const roots = getRoots();
  const chosen = readText(DOWNLOAD_ROOT_KEY);
  if (chosen && roots.includes(chosen)) return chosen;
  return roots[0] ?? "";
}

export function setDownloadRoot(path: string): void {
  writeText(DOWNLOAD_ROOT_KEY, path);
}

export function getNetworkRoots(): string[] {
  const v = readJson(NETWORK_ROOTS_KEY);
  return Array.isArray(v) ? nonEmpty(v) : [];
}

export function setNetworkRoots(list: string[]): void {
  writeJson(NETWORK_ROOTS_KEY, unique(nonEmpty(list)));
}

function readMap(key: string): Record<string, unknown> {
  const v = readJson(key);
  return isRecord(v) ? v : {};
}

export function getRemote(root: string): RemoteRecord | null {
  const r = readMap(REMOTES_KEY)[root];
  return isRecord(r) ? (r as unknown as RemoteRecord) : null;
}

export function setRemote(root: string, record: RemoteRecord | null): void {
  const all = readMap(REMOTES_KEY);
  if (record) all[root] = record;
  else if (root in all) delete all[root];
  else return;
  writeJson(REMOTES_KEY, all);
}

export function getIncludeList(root: string): string[] | null {
  const list = readMap(INCLUDE_KEY)[root];
  return Array.isArray(list) ? list.filter((n): n is string => typeof n === "string") : null;
}

export function setIncludeList(root: string, names: string[] | null): void {
  const all = readMap(INCLUDE_KEY);
  if (names) all[root] = unique(names);
  else if (root in all) delete all[root];
  else return;
  writeJson(INCLUDE_KEY, all);
}

/** The last segment of a path after trailing separators are dropped; the path itself when nothing is left. */
export function rootName(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, "");
  const cut = trimmed.slice(Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\")) + 1);
  return cut || path;
}

/** Whether `path` lies directly or deeper under `root`, with either separator. */
export function isUnderRoot(path: string | undefined, root: string): boolean {
  return !!path && (path.startsWith(root + "/") || path.startsWith(root + "\\"));
}
