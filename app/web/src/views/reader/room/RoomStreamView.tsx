// The host's pages shown in place of this reader's own while it watches them, with the bar saying whose
// pages they are, or what the stream is doing.
import { useEffect, useMemo, useSyncExternalStore } from "react";
import type { ReaderOverlay } from "../../../reader/overlays";
import { viewerBar, viewerText } from "../../../together/pageStream";
import { roomClient } from "../../../together/roomClient";
import { roomPageState, stopWatching, subscribeRoomPage } from "../../../together/roomPage";
import { useRoomState } from "../../../together/useTogether";
import "./drawing.css";

function StreamLayer() {
  const page = useSyncExternalStore(subscribeRoomPage, roomPageState);
  const s = useRoomState(roomClient());
  const viewer = page.viewer;
  const streamed = viewer?.page ?? null;
  const urls = useMemo(
    () => (streamed ? streamed.images.map((b) => URL.createObjectURL(new Blob([b], { type: "image/jpeg" }))) : []),
    [streamed],
  );
  useEffect(() => () => urls.forEach((u) => URL.revokeObjectURL(u)), [urls]);
  // Leaving the room ends the stream.
  useEffect(() => {
    if (viewer && s.status === "idle") stopWatching();
  }, [viewer, s.status]);
  if (!viewer) return null;
  const room = s.room;
  const host = room?.members.find((m) => m.id === room.host)?.name || "the host";
  const text = viewerText(viewer, host);
  return (
    <div className="pln-room-stream">
      {urls.length > 0 && (
        <div className={`pln-room-stream-pages${urls.length > 1 ? " pln-spread" : ""}`}>
          {urls.map((u) => (
            <img key={u} className="pln-room-stream-img" src={u} alt={`${host}'s page`} draggable={false} />
          ))}
        </div>
      )}
      <div className="pln-room-stream-bar" role="status">
        <span>{streamed && viewer.status === "live" ? viewerBar(host, streamed) : text}</span>
        <button type="button" className="pln-btn pln-btn-sm" onClick={stopWatching}>
          {viewer.status === "live" || viewer.status === "connecting" ? "Stop" : "Close"}
        </button>
      </div>
    </div>
  );
}

export const streamOverlay: ReaderOverlay = { id: "room-stream", Layer: StreamLayer };
