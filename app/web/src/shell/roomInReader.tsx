// A reading room at the root: tied to the reader, drawn over its pages, and joinable from other views.
import { useContext, useMemo } from "react";
import type { DownloadsApi } from "../downloads/useDownloadsRoot";
import { RootContext } from "../frameState/context";
import { currentVolume } from "../reader/labels";
import type { ReaderController } from "../reader/controller";
import { useReader } from "../reader/useReaderController";
import { roomClient } from "../together/roomClient";
import { useRoomJoin, type RoomJoinApi, type RoomJoinInputs } from "../together/useRoomJoin";
import { useRoomLayer } from "../together/useRoomLayer";
import { useRoomReaderRoot } from "../together/useRoomReaderLink";
import { roomOverlay } from "../views/reader/room/RoomLayer";
import { drawingOverlay } from "../views/reader/room/RoomDrawing";
import { streamOverlay } from "../views/reader/room/RoomStreamView";
import { useRoomPageRoot } from "../together/useRoomPageRoot";

function useRoomOverHere() {
  const root = useContext(RootContext);
  const { series, state, volumes } = useReader();
  const r = state.reader;
  const title = series?.title ?? "";
  const chapter = r?.chapter_index ?? null;
  const label = chapter !== null ? currentVolume(volumes, chapter) : undefined;
  const current = useMemo(
    () => (title ? { series: title, label: label ? `Vol. ${label.n}` : (r?.chapter_label ?? "") } : null),
    [title, label, r?.chapter_label],
  );
  return useRoomLayer(roomClient(), {
    library: root?.library.source ?? [],
    covers: root?.covers ?? {},
    current,
  });
}

/** The reader's layers of a room. */
export const ROOM_OVERLAYS = [roomOverlay(useRoomOverHere), streamOverlay, drawingOverlay];

export function useRoomRoot(i: {
  ctl: ReaderController;
  library: RoomJoinInputs["library"];
  downloads: DownloadsApi;
  openView: RoomJoinInputs["openView"];
  toasts: RoomJoinInputs["toasts"];
}): RoomJoinApi {
  const finished = i.downloads.items.filter((e) => e.status === "done").length;
  useRoomReaderRoot({
    client: roomClient(),
    ctl: i.ctl,
    library: i.library,
    queueHave: i.downloads.actions.roomState,
    finishedDownloads: finished,
  });
  useRoomPageRoot({ client: roomClient(), ctl: i.ctl, library: i.library, downloads: i.downloads, toasts: i.toasts });
  return useRoomJoin({ reader: i.ctl, library: i.library, openView: i.openView, toasts: i.toasts });
}
