// What the room's layer over the pages draws: the lobby's waiting screen and the line of a reader who left
// the host's page.
import { useMemo, useSyncExternalStore } from "react";
import { titleKeyOf } from "../library/titleKey";
import { nextSaysReady } from "./modes";
import { copySummary } from "./panelText";
import type { RoomClient } from "./roomClient";

export interface RoomLayerState {
  live: boolean;
  lobby: boolean;
  isHost: boolean;
  hostName: string;
  members: readonly { id: string; name: string; avatar?: string }[];
  summary: string;
  /** What the lobby waits to read: its cover, series and label. */
  upNext: { cover: string; series: string; label: string };
  following: boolean;
  onStart: () => void;
  onFollow: () => void;
}

export interface RoomLayerInputs {
  /** The library's series with their covers, to show the next one's. */
  library: readonly { title: string; path?: string }[];
  covers: Readonly<Record<string, string>>;
  /** The reader's series and current volume or chapter label, shown when the room names nothing next. */
  current: { series: string; label: string } | null;
}

export function useRoomLayer(client: RoomClient, i: RoomLayerInputs): RoomLayerState {
  const s = useSyncExternalStore(client.subscribe, client.getState);
  const { library, covers, current } = i;
  return useMemo(() => {
    const room = s.room;
    const host = room?.members.find((m) => m.id === room.host);
    const what = s.next?.series ? s.next : current;
    const found = what ? library.find((x) => titleKeyOf(x.title) === titleKeyOf(what.series)) : undefined;
    return {
      live: s.status === "live" && !!room,
      lobby: s.lobby,
      isHost: !!room && room.you === room.host,
      hostName: host?.name || "the host",
      members: room?.members ?? [],
      summary: copySummary(room?.members ?? []),
      upNext: {
        cover: (found?.path && covers[found.path]) || "",
        series: what?.series ?? "",
        label: what?.label ?? "",
      },
      following: s.following,
      onStart: () => void client.setLobby(false),
      onFollow: () => client.setFollowing(true),
    };
  }, [s, client, library, covers, current]);
}

/** Whether the reader's next-page action says "ready" in the room now rather than turning. */
export function useNextSaysReady(client: RoomClient): boolean {
  const s = useSyncExternalStore(client.subscribe, client.getState);
  return nextSaysReady(s);
}
