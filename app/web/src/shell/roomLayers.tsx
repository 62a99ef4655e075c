// The room's layers over the reader's pages, loaded when the reader first draws them.
import { useMemo } from "react";
import { useLibraryRootOrNull } from "../frameState/context";
import { currentVolume } from "../reader/labels";
import type { ReaderOverlay } from "../reader/overlays";
import { useReader } from "../reader/useReaderController";
import { roomClient } from "../together/roomClient";
import { useRoomLayer } from "../together/useRoomLayer";
import { roomOverlay } from "../views/reader/room/RoomLayer";
import { drawingOverlay } from "../views/reader/room/RoomDrawing";
import { streamOverlay } from "../views/reader/room/RoomStreamView";

function useRoomOverHere() {
  const lib = useLibraryRootOrNull();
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
    library: lib?.library.source ?? [],
    covers: lib?.covers ?? {},
    current,
  });
}

export const ROOM_LAYERS: readonly ReaderOverlay[] = [roomOverlay(useRoomOverHere), streamOverlay, drawingOverlay];
