// The one copy of the user's collections for the window's run: read from local storage at start, written on
// every change, and mirrored to the web service while someone is signed in. The tracker import reaches it
// through `importBulk` and `collectionsData`.
import { useSyncExternalStore } from "react";
import { requestJson } from "../account/client";
import { COLLECTIONS_KEY } from "../store/keys";
import { moduleState } from "../store/moduleState";
import { readJson, writeJson } from "../store/storage";
import * as ops from "./model";
import type { BulkImport, CollectionsData } from "./model";

const PATH = "/api/collections";

let data: CollectionsData;
let signedIn: string | null;
/** Bumped on every change of the signed-in user, so an overtaken reconciliation's answer is dropped. */
let generation: number;
let sending: boolean;
let again: boolean;
const listeners = new Set<() => void>();
moduleState(() => {
  data = ops.normaliseCollections(readJson(COLLECTIONS_KEY));
  signedIn = null;
  generation = 0;
  sending = false;
  again = false;
});

export const collectionsData = (): CollectionsData => data;

function publish(next: CollectionsData): void {
  data = next;
  writeJson(COLLECTIONS_KEY, next);
  listeners.forEach((l) => l());
}

/** Sends the current data without the local change time, which the service sets itself. One PUT is in
 *  flight at a time and a change meanwhile sends the latest data after it, so an older body can never arrive
 *  after a newer one. */
function upload(): void {
  if (sending) {
    again = true;
    return;
  }
  sending = true;
  void requestJson(PATH, {
    method: "PUT",
    body: JSON.stringify({ status: data.status, collections: data.collections }),
  })
    .catch(() => {})
    .finally(() => {
      sending = false;
      const more = again && !!signedIn;
      again = false;
      if (more) upload();
    });
}

function change(next: CollectionsData): void {
  if (next === data) return;
  publish(next);
  if (signedIn) upload();
}

export const setStatus = (catalogId: string, status: ops.ReadingStatus | null) =>
  change(ops.setStatus(data, catalogId, status, Date.now()));

/** The new collection's id; null for a blank name. */
export function createCollection(name: string): string | null {
  const { data: next, id } = ops.createCollection(data, name, Date.now());
  change(next);
  return id;
}

export const renameCollection = (id: string, name: string) => change(ops.renameCollection(data, id, name, Date.now()));
export const deleteCollection = (id: string) => change(ops.deleteCollection(data, id, Date.now()));
export const toggleInCollection = (id: string, catalogId: string) =>
  change(ops.toggleInCollection(data, id, catalogId, Date.now()));
export const importBulk = (bulk: BulkImport) => change(ops.importBulk(data, bulk, Date.now()));

/** Whenever the signed-in user changes: the newer of the two copies wins, and equal ones are left alone. */
export async function reconcileCollections(userId: string | null): Promise<void> {
  const mine = ++generation;
  signedIn = userId;
  // What the last user still wanted sent is not the next user's to receive.
  again = false;
  if (!userId) return;
  let answer: CollectionsData;
  try {
    answer = ops.normaliseCollections(await requestJson(PATH, { method: "GET" }));
  } catch {
    return;
  }
  if (mine !== generation) return;
  if (answer.updatedAt > data.updatedAt) publish(answer);
  else if (data.updatedAt > answer.updatedAt) upload();
}

export function useCollectionsData(): CollectionsData {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => data,
  );
}
