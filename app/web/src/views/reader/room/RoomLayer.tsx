// The room's layer over the reader's pages: the lobby's waiting screen while the room waits, else a line
// when this reader has left the host's page.
import type { ReaderOverlay } from "../../../reader/overlays";
import type { RoomLayerState } from "../../../together/useRoomLayer";
import { RoomLobby } from "./RoomLobby";
import "./room.css";

export function RoomLayerView({ room }: { room: RoomLayerState }) {
  if (!room.live) return null;
  if (room.lobby)
    return (
      <RoomLobby
        cover={room.upNext.cover}
        series={room.upNext.series}
        label={room.upNext.label}
        members={room.members}
        summary={room.summary}
        isHost={room.isHost}
        hostName={room.hostName}
        onStart={room.onStart}
      />
    );
  if (room.isHost) return null;
  if (room.following) return null;
  return (
    <div className="pln-room-line" role="status">
      You're on your own page.
      <button type="button" className="pln-btn pln-btn-accent" onClick={room.onFollow}>
        Follow {room.hostName}
      </button>
    </div>
  );
}

/** The reader overlay drawing the room, fed by the root's room hook. */
export function roomOverlay(useRoom: () => RoomLayerState | null): ReaderOverlay {
  function Layer() {
    const room = useRoom();
    return room ? <RoomLayerView room={room} /> : null;
  }
  return { id: "room", Layer };
}
