// A reading room at the root: tied to the reader, drawn over its pages, and joinable from other views. The
// room's code loads with the run's first room client; until then only the ways into a room are here.
import { createElement, lazy, useSyncExternalStore, type ComponentType, type ReactNode } from "react";
import type { ReaderOverlay, ReaderOverlayProps } from "../reader/overlays";
import { onRoomClientMade, roomClientMade } from "../together/clientMade";
import { useRoomJoin, type RoomJoinApi } from "../together/useRoomJoin";
import { LazyPart } from "./HalfView";
import type { RoomRootProps } from "./RoomRoot";

const RoomRoot = lazy(() => import("./RoomRoot"));

/** A layer whose code loads when the reader first draws it; nothing shows meanwhile. */
function lazyLayer(id: string, at: number): ReaderOverlay {
  const Loaded = lazy(() => import("./roomLayers").then((m) => ({ default: m.ROOM_LAYERS[at].Layer })));
  const Layer: ComponentType<ReaderOverlayProps> = (p) => (
    <LazyPart>
      <Loaded {...p} />
    </LazyPart>
  );
  return { id, Layer };
}

/** The reader's layers of a room. */
export const ROOM_OVERLAYS = [lazyLayer("room", 0), lazyLayer("room-stream", 1), lazyLayer("room-drawing", 2)];

export function useRoomRoot(i: RoomRootProps & { openView: (id: string) => void }): {
  join: RoomJoinApi;
  /** The room's root part, drawn by the frame once there is a client. */
  root: ReactNode;
} {
  const made = useSyncExternalStore(onRoomClientMade, roomClientMade);
  const join = useRoomJoin({ reader: i.ctl, library: i.library, openView: i.openView, toasts: i.toasts });
  const { ctl, library, downloads, toasts } = i;
  const root = made
    ? createElement(LazyPart, null, createElement(RoomRoot, { ctl, library, downloads, toasts }))
    : null;
  return { join, root };
}
