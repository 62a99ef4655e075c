// The readers in the room with their roles and copy states, and the host's per-reader rights.
import { copyLabel, copySummary } from "../../../together/panelText";
import type { RoomClient } from "../../../together/roomClient";
import type { RoomState } from "../../../together/roomState";

export function RoomReaders({ client, state }: { client: RoomClient; state: RoomState }) {
  const room = state.room!;
  const isHost = room.you === room.host;
  const summary = copySummary(room.members);
  return (
    <section className="pln-together-section" aria-label="Readers">
      <ul className="pln-together-readers">
        {room.members.map((m) => {
          const roles = [m.id === room.host && "Host", m.id === room.you && "You"].filter(Boolean).join(" · ");
          const away = state.away.includes(m.id);
          const noChat = state.noChat.includes(m.id);
          const noDraw = state.noDraw.includes(m.id);
          const manage = isHost && m.id !== room.you && m.id !== state.owner;
          return (
            <li key={m.id} className="pln-together-reader">
              <span className="pln-together-reader-name">
                {m.avatar ? <img src={m.avatar} alt="" className="pln-together-avatar" /> : null}
                {m.name || "Reader"}
                {roles && <span className="pln-together-role">{roles}</span>}
                {away && <span className="pln-together-role">Away</span>}
              </span>
              {m.have && <span className="pln-hint">{copyLabel(m)}</span>}
              {isHost && m.id !== room.you && state.mode === "ready" && (
                <button type="button" className="pln-btn pln-btn-sm" onClick={() => client.markAway(m.id, !away)}>
                  {away ? "Mark back" : "Mark away"}
                </button>
              )}
              {manage && (
                <span className="pln-together-row">
                  <button
                    type="button"
                    className="pln-btn pln-btn-sm"
                    aria-label={`${noChat ? "Let" : "Stop"} ${m.name || "Reader"} ${noChat ? "chat" : "chatting"}`}
                    onClick={() => client.restrict(m.id, "chat", !noChat)}
                  >
                    {noChat ? "Allow chat" : "No chat"}
                  </button>
                  <button
                    type="button"
                    className="pln-btn pln-btn-sm"
                    aria-label={`${noDraw ? "Let" : "Stop"} ${m.name || "Reader"} ${noDraw ? "draw" : "drawing"}`}
                    onClick={() => client.restrict(m.id, "draw", !noDraw)}
                  >
                    {noDraw ? "Allow drawing" : "No drawing"}
                  </button>
                  <button
                    type="button"
                    className="pln-btn pln-btn-sm pln-btn-danger"
                    aria-label={`Remove ${m.name || "Reader"}`}
                    onClick={() => client.kick(m.id)}
                  >
                    Remove
                  </button>
                </span>
              )}
            </li>
          );
        })}
      </ul>
      {summary && <p className="pln-hint">{summary}</p>}
    </section>
  );
}
