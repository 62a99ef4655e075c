// The root's ways into a room from outside the reader (the Social view calls them): a friend's code, a
// public room, or a new room on a series.
import { useEffect, useMemo, useRef } from "react";
import type { ToastApi } from "../controls/toasts";
import { discover } from "../discover/discoverState";
import { recentReading } from "../library/progress";
import { seriesKey } from "../library/series";
import type { ReaderController } from "../reader/controller";
import { TOGETHER_KEYS } from "../store/keys";
import { readText, writeFlag } from "../store/storage";
import { roomErrorSentence } from "./errors";
import { lookupRoom } from "./rooms";
import { roomsAway } from "./useRoomsAway";
import { togetherPluginOn } from "./useTogether";
import { joinRoomByCode, PublicRoomJoiner, startRoomOnSeries, type JoinDeps, type ListedRoom } from "./joinElsewhere";

export interface RoomJoinApi {
  /** Answers "" once the reader is on its way into the room, else the sentence to show. */
  joinByCode(code: string): Promise<string>;
  joinPublic(room: ListedRoom): void;
  /** Answers "" once the room is being started, else the sentence to show. */
  startOnSeries(title: string): string;
  /** Whether Read Together's service gives no answer, so a room can't start. */
  away(): Promise<boolean>;
}

export interface RoomJoinInputs {
  reader: ReaderController;
  library: readonly { id: string; title: string; path?: string }[];
  openView: (id: string) => void;
  toasts: Pick<ToastApi, "push">;
}

/** The one room client, its code loaded on the first way into a room. */
const loadRoomClient = () => import("./roomClient").then((m) => m.roomClient());

export function useRoomJoin(i: RoomJoinInputs): RoomJoinApi {
  const live = useRef(i);
  live.current = i;
  const deps = useMemo<JoinDeps>(
    () => ({
      lookupRoom: (code) => lookupRoom(code),
      errorText: (code) => roomErrorSentence(code),
      pluginOn: togetherPluginOn,
      turnPluginOn: () => writeFlag(TOGETHER_KEYS.plugin, true),
      openSeries: (req) => live.current.reader.openSeries(req),
      recentSeries: () => {
        const byKey = new Map(live.current.library.map((s) => [seriesKey(s), s.title]));
        for (const r of recentReading()) {
          const title = byKey.get(r.key);
          if (title) return title;
        }
        return null;
      },
      join: (code) => void loadRoomClient().then((c) => c.join(code)),
      create: () => void loadRoomClient().then((c) => c.create("", readText(TOGETHER_KEYS.lobby) !== "0", false)),
      searchDiscover: (title) => {
        discover.request({ search: title });
        live.current.openView("discover");
      },
      notice: (text, ms, action) =>
        void live.current.toasts.push(text, "info", ms, action ? { label: action.label, onClick: action.run } : null),
      now: () => Date.now(),
    }),
    [],
  );
  const publicRooms = useMemo(() => new PublicRoomJoiner(deps), [deps]);
  useEffect(() => publicRooms.libraryChanged(i.library.map((s) => s.title)), [publicRooms, i.library]);
  return useMemo(
    () => ({
      joinByCode: (code) => joinRoomByCode(code, deps),
      joinPublic: (room) => publicRooms.join(room),
      startOnSeries: (title) => startRoomOnSeries(title, deps),
      away: roomsAway,
    }),
    [deps, publicRooms],
  );
}
