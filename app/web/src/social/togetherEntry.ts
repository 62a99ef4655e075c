// The Read Together entry points the Social page hands joins and starts to: the root's ways into a room from
// outside the reader. Null while the root holds none (Read Together is not running in this window).
import { useMemo } from "react";
import { useRoomJoinApi } from "../frameState/context";
import type { RoomListing } from "../together/rooms";
import { readSession } from "../together/session";
import type { RoomJoinApi } from "../together/useRoomJoin";
import type { RoomSeries } from "./startRoom";

export interface TogetherEntry {
  /** The saved room's code while it can still be rejoined. */
  savedCode: string | null;
  /** Joins the room of a cleaned code; fails with the sentence to show under the form. */
  join: (code: string) => Promise<void>;
  rejoin: () => Promise<void>;
  /** Starts a room on the series; answers the sentence to show when it can't, else "". */
  start: (series: RoomSeries) => string;
  joinPublic: (room: RoomListing) => void;
}

export function togetherEntry(api: RoomJoinApi, savedCode: string | null): TogetherEntry {
  const join = async (code: string) => {
    const failure = await api.joinByCode(code);
    if (failure) throw new Error(failure);
  };
  return {
    savedCode,
    join,
    rejoin: () => (savedCode ? join(savedCode) : Promise.resolve()),
    start: (s) => api.startOnSeries(s.title),
    joinPublic: (room) => api.joinPublic(room),
  };
}

export function useTogetherEntry(): TogetherEntry | null {
  const api = useRoomJoinApi();
  const saved = readSession()?.code ?? null;
  return useMemo(() => (api ? togetherEntry(api, saved) : null), [api, saved]);
}
