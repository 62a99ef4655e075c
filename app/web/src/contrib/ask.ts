// What another view opens the Requests view with: a tab, a request to prefill, a series to fix (with the
// chapters of volumes to suggest) or a title to add. The view takes it once, whether it is already drawn or not.
import { useSyncExternalStore } from "react";
import { moduleState } from "../store/moduleState";
import type { RequestType } from "./client";

export type RequestsTab = "requests" | "contribute" | "review";

export interface RequestsAsk {
  tab?: RequestsTab;
  request?: { title: string; type: RequestType };
  /** A catalogue id: the Contribute tab opens a fix of that series. */
  fix?: string;
  /** Chapter texts by volume number for the fix, such as a suggested range. */
  volumes?: Record<number, string>;
  /** A title for the Contribute tab's new series. */
  add?: string;
}

let pending: (RequestsAsk & { seq: number }) | null;
let seq: number;
const listeners = new Set<() => void>();
moduleState(() => {
  pending = null;
  seq = 0;
  listeners.clear();
});

export function askRequests(ask: RequestsAsk): void {
  pending = { ...ask, seq: ++seq };
  for (const l of listeners) l();
}

/** The ask not taken yet; each one comes with its own number so the same ask twice is seen twice. */
export function useRequestsAsk() {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => pending,
  );
}

export function takeRequestsAsk(n: number): void {
  if (pending?.seq === n) pending = null;
}

/** The tab an ask opens on. */
export const askTab = (a: RequestsAsk): RequestsTab =>
  a.tab ?? (a.fix || a.add !== undefined ? "contribute" : "requests");
