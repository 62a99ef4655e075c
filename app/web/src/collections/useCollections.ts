// The root's collections: the store's data for the views, its changes, and a reconciliation with the web
// service whenever the signed-in user changes.
import { useEffect, useMemo } from "react";
import type { PresenceCollection } from "../presence/activity";
import type { CollectionsData } from "./model";
import {
  createCollection,
  deleteCollection,
  reconcileCollections,
  renameCollection,
  setStatus,
  toggleInCollection,
  useCollectionsData,
} from "./store";

export interface CollectionsApi {
  data: CollectionsData;
  setStatus: typeof setStatus;
  createCollection: typeof createCollection;
  renameCollection: typeof renameCollection;
  deleteCollection: typeof deleteCollection;
  toggleInCollection: typeof toggleInCollection;
}

export function useCollectionsRoot(userId: string | null): CollectionsApi {
  useEffect(() => void reconcileCollections(userId), [userId]);
  const data = useCollectionsData();
  return useMemo(
    () => ({ data, setStatus, createCollection, renameCollection, deleteCollection, toggleInCollection }),
    [data],
  );
}

/** The collections as chat presence reads them: a library series counts as a member through its catalogue id. */
export function presenceCollections(
  data: CollectionsData,
  library: readonly { id: string; catalogId?: unknown }[],
): PresenceCollection[] {
  return data.collections.map((c) => {
    const ids = new Set(c.ids);
    const local = library.filter((s) => typeof s.catalogId === "string" && ids.has(s.catalogId)).map((s) => s.id);
    return { id: c.id, name: c.name, seriesIds: [...c.ids, ...local] };
  });
}
