// The Requests tab's state: the user's requests and the community board asked together, the last list kept
// per user for this run so a reopened tab shows it at once, sending and the privacy switch.
import { useCallback, useEffect, useState } from "react";
import { moduleState } from "../store/moduleState";
import {
  boardRequests,
  myRequests,
  sendRequest,
  setRequestPrivacy,
  type RequestType,
  type ServiceRequest,
} from "./client";

export const LOAD_FAILED = "Could not load your requests.";
export const SEND_FAILED = "Something went wrong. Try again.";
export const PRIVACY_FAILED = "Could not update this request.";

let lists: Map<string, ServiceRequest[]>;
moduleState(() => (lists = new Map()));

/** The board with the user's own marked; without a board, the user's own alone. */
export function mergeRequests(mine: ServiceRequest[] | null, board: ServiceRequest[] | null): ServiceRequest[] | null {
  const own = new Set((mine ?? []).map((r) => r.id));
  if (board) return board.map((r) => (own.has(r.id) ? { ...r, mine: true } : r));
  return mine ? mine.map((r) => ({ ...r, mine: true })) : null;
}

export interface RequestsState {
  list: ServiceRequest[] | null;
  loading: boolean;
  error: string | null;
  send: (r: { type: RequestType; title: string; body: string; private: boolean }) => Promise<string | null>;
  setPrivate: (id: string, isPrivate: boolean) => Promise<string | null>;
}

export function useRequests(userId: string | null): RequestsState {
  const [list, setList] = useState<ServiceRequest[] | null>(() => (userId ? (lists.get(userId) ?? null) : null));
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const keep = useCallback(
    (next: ServiceRequest[]) => {
      if (userId) lists.set(userId, next);
      setList(next);
    },
    [userId],
  );

  useEffect(() => {
    if (!userId) return;
    let live = true;
    setList(lists.get(userId) ?? null);
    setLoading(true);
    setError(null);
    void Promise.allSettled([myRequests(), boardRequests()]).then(([mine, board]) => {
      if (!live) return;
      setLoading(false);
      const merged = mergeRequests(
        mine.status === "fulfilled" ? mine.value : null,
        board.status === "fulfilled" ? board.value : null,
      );
      if (merged) keep(merged);
      else setError(LOAD_FAILED);
    });
    return () => {
      live = false;
    };
  }, [userId, keep]);

  const send = useCallback<RequestsState["send"]>(
    async (r) => {
      try {
        const sent = await sendRequest(r);
        if (!sent) return SEND_FAILED;
        keep([{ ...sent, mine: true }, ...(lists.get(userId ?? "") ?? list ?? []).filter((x) => x.id !== sent.id)]);
        return null;
      } catch (e) {
        return e instanceof Error && e.message ? e.message : SEND_FAILED;
      }
    },
    [keep, list, userId],
  );

  const setPrivate = useCallback<RequestsState["setPrivate"]>(
    async (id, isPrivate) => {
      try {
        const changed = await setRequestPrivacy(id, isPrivate);
        const current = lists.get(userId ?? "") ?? list ?? [];
        keep(current.map((r) => (r.id === id ? { ...r, private: changed ? changed.private : isPrivate } : r)));
        return null;
      } catch {
        return PRIVACY_FAILED;
      }
    },
    [keep, list, userId],
  );

  return { list, loading, error, send, setPrivate };
}
