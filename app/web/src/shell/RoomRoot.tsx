// The root's part in a room, mounted once the run has a room client: the link between the client and the
// reader, and the room's pages (the download queue lent for a missing volume, the host's page stream).
import type { DownloadsApi } from "../downloads/useDownloadsRoot";
import type { ReaderController } from "../reader/controller";
import { roomClient } from "../together/roomClient";
import type { RoomJoinInputs } from "../together/useRoomJoin";
import { useRoomPageRoot } from "../together/useRoomPageRoot";
import { useRoomReaderRoot } from "../together/useRoomReaderLink";

export interface RoomRootProps {
  ctl: ReaderController;
  library: RoomJoinInputs["library"];
  downloads: DownloadsApi;
  toasts: RoomJoinInputs["toasts"];
}

export default function RoomRoot(i: RoomRootProps) {
  const finished = i.downloads.items.filter((e) => e.status === "done").length;
  useRoomReaderRoot({
    client: roomClient(),
    ctl: i.ctl,
    library: i.library,
    queueHave: i.downloads.actions.roomState,
    finishedDownloads: finished,
  });
  useRoomPageRoot({ client: roomClient(), ctl: i.ctl, library: i.library, downloads: i.downloads, toasts: i.toasts });
  return null;
}
