// The followed catalogue series: ids kept under `pagelin.discover.follows`, the in-memory list views subscribe
// to, and the merge with the account's list at sign-in.
import { useSyncExternalStore } from "react";
import { requestJson } from "../account/client";
import { FOLLOWS_KEY } from "../store/keys";
import { moduleState } from "../store/moduleState";
import { isRecord, readJson, removeKey, writeJson } from "../store/storage";

let list: readonly string[];
const listeners = new Set<() => void>();
moduleState(() => {
  list = storedFollows();
  listeners.clear();
});

/** The stored ids as strings, each once; unreadable gives an empty list. */
export function storedFollows(): string[] {
  const v = readJson(FOLLOWS_KEY);
  return Array.isArray(v) ? unique(v) : [];
}

/** Strings and numbers as strings, each once, in order; anything else is dropped. */
export function unique(ids: readonly unknown[]): string[] {
  const out: string[] = [];
  for (const id of ids) {
    const s = typeof id === "string" ? id : typeof id === "number" && Number.isFinite(id) ? String(id) : null;
    if (s !== null && s !== "" && !out.includes(s)) out.push(s);
  }
  return out;
}

const changed = () => listeners.forEach((l) => l());

export function setFollows(ids: readonly string[]): void {
  list = [...ids];
  writeJson(FOLLOWS_KEY, list);
  changed();
}

/** At sign-out: the follows belong to the account. */
export function clearFollows(): void {
  list = [];
  removeKey(FOLLOWS_KEY);
  changed();
}

export const follows = (): readonly string[] => list;

export function useFollows(): readonly string[] {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => list,
  );
}

/** The union of the local follows and the account's, stored here and sent back when the account lacks some. */
export async function mergeFollowsAtSignIn(): Promise<void> {
  let answer: unknown;
  try {
    answer = await requestJson("/api/follows");
  } catch {
    return;
  }
  if (!isRecord(answer) || !Array.isArray(answer.ids)) return;
  const received = unique(answer.ids);
  const union = unique([...storedFollows(), ...received]);
  setFollows(union);
  if (union.length !== received.length)
    await requestJson("/api/follows", { method: "PUT", body: JSON.stringify({ ids: union }) }).catch(() => {});
}
