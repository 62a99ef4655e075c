// The root's part in a room's pages: the download queue and Share lent to the room client for a missing
// volume, and the host's page stream while the room streams.
import { useEffect, useRef } from "react";
import type { ToastApi } from "../controls/toasts";
import type { DownloadsApi } from "../downloads/useDownloadsRoot";
import type { ReaderController } from "../reader/controller";
import { roomDeviceId, sendRoomWant } from "./missingVolume";
import type { RoomClient } from "./roomClient";
import { runStreamHost, streamSupported } from "./roomPage";
import { useRoomState } from "./useTogether";

export function useRoomPageRoot(i: {
  client: RoomClient;
  ctl: ReaderController;
  library: readonly { title: string; path?: string }[];
  downloads: DownloadsApi;
  toasts: Pick<ToastApi, "push">;
}) {
  const live = useRef(i);
  live.current = i;
  const { client, ctl } = i;
  useEffect(() => {
    client.setVolumeTools({
      getVolume: (target) => live.current.downloads.actions.room(target),
      shareId: roomDeviceId,
      sendWant: (w, reading) =>
        sendRoomWant(
          {
            library: live.current.library,
            toast: (...a) => live.current.toasts.push(...a),
            openShare: () => {},
          },
          w,
          reading,
        ),
    });
    return () => client.setVolumeTools(null);
  }, [client]);

  const s = useRoomState(client);
  const hosting = s.status === "live" && !!s.room && s.room.you === s.room.host && s.stream && !s.isPublic;
  useEffect(() => {
    if (!hosting || !streamSupported()) return;
    return runStreamHost(client, ctl);
  }, [hosting, client, ctl]);
}
