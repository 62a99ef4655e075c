// The lobby's waiting screen over the pages: what the room will read, who is here and who has it, and
// for the host the button that starts everyone reading.
import { CoverImage } from "../../../controls/CoverImage";
import "./room.css";

export interface LobbyMember {
  id: string;
  name: string;
  avatar?: string;
}

export interface RoomLobbyProps {
  cover: string;
  series: string;
  label: string;
  members: readonly LobbyMember[];
  summary: string;
  isHost: boolean;
  hostName: string;
  onStart: () => void;
}

export const LOBBY_AVATARS = 8;

export function RoomLobby(p: RoomLobbyProps) {
  const shown = p.members.slice(0, LOBBY_AVATARS);
  const more = p.members.length - shown.length;
  return (
    <div className="pln-room-lobby" role="dialog" aria-label="Lobby">
      <div className="pln-room-lobby-card">
        <CoverImage className="pln-cover-inline pln-room-lobby-cover" src={p.cover} eager />
        <div className="pln-room-lobby-what">
          <span className="pln-room-tag">Up next</span>
          <div className="pln-room-lobby-series">{p.series}</div>
          {p.label && <div className="pln-room-lobby-label">{p.label}</div>}
        </div>
        <div className="pln-room-lobby-avatars">
          {shown.map((m) => (
            <span key={m.id} className="pln-room-avatar" title={m.name}>
              {m.avatar ? <img src={m.avatar} alt={m.name} /> : (m.name.trim()[0] ?? "?").toUpperCase()}
            </span>
          ))}
          {more > 0 && <span className="pln-room-avatar pln-room-avatar-more">+{more}</span>}
        </div>
        {p.summary && <div className="pln-room-lobby-summary">{p.summary}</div>}
        {p.isHost ? (
          <div className="pln-room-lobby-host">
            <button type="button" className="pln-btn pln-btn-accent" onClick={p.onStart}>
              Start reading
            </button>
            <span className="pln-room-lobby-count">{p.members.length} here</span>
            <div className="pln-room-lobby-note">Everyone's readers jump to your page</div>
          </div>
        ) : (
          <div className="pln-room-lobby-wait">Waiting for {p.hostName} to start…</div>
        )}
      </div>
    </div>
  );
}
