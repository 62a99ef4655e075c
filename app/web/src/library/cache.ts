// The saved library list: the key-value store's "library", mirrored in local storage for older readers.
import { readJson, removeKey } from "../store/storage";
import { kvGet, kvPut } from "../store/kv";
import type { LibrarySeries } from "./types";
import { CATALOGUE_KEYS, KV_LIBRARY_KEY, LIBRARY_MIRROR_KEY } from "../store/keys";

/** Saved records that cannot be shown (no title, no id) are left out rather than breaking every view. */
const usable = (list: unknown[]): LibrarySeries[] =>
  list.filter(
    (s): s is LibrarySeries =>
      !!s &&
      typeof s === "object" &&
      typeof (s as LibrarySeries).title === "string" &&
      typeof (s as LibrarySeries).id === "string",
  );

export async function loadLibraryCache(): Promise<LibrarySeries[] | null> {
  try {
    const stored = await kvGet(KV_LIBRARY_KEY);
    if (Array.isArray(stored)) return usable(stored);
  } catch {
    /* the mirror serves */
  }
  const mirror = readJson(LIBRARY_MIRROR_KEY);
  if (!Array.isArray(mirror)) return null;
  if (mirror.length > 0) kvPut(KV_LIBRARY_KEY, mirror).catch(() => {});
  return usable(mirror);
}

function writeMirror(text: string): boolean {
  try {
    window.localStorage.setItem(LIBRARY_MIRROR_KEY, text);
    return true;
  } catch {
    return false;
  }
}

export async function saveLibraryCache(list: LibrarySeries[]): Promise<void> {
  const text = JSON.stringify(list);
  if (!writeMirror(text)) {
    for (const k of CATALOGUE_KEYS) removeKey(k);
    writeMirror(text);
  }
  try {
    await kvPut(KV_LIBRARY_KEY, list);
  } catch (e) {
    console.error("Could not save the library cache to IndexedDB:", e);
  }
}
