// The readers in the room with their roles and copy states, and the host's per-reader rights.
import { copyLabel, copySummary } from "../../../together/panelText";
import type { RoomClient } from "../../../together/roomClient";
import type { RoomState } from "../../../together/roomState";

/** The rights a host can take from a reader: the state's list of who lacks it, and the button's words. */
const RIGHTS = [
  { what: "chat", lacking: "noChat", verb: ["chat", "chatting"], label: ["Allow chat", "No chat"] },
  { what: "draw", lacking: "noDraw", verb: ["draw", "drawing"], label: ["Allow drawing", "No drawing"] },
] as const;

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
                  {RIGHTS.map((r) => {
                    const lacks = state[r.lacking].includes(m.id);
                    return (
                      <button
                        key={r.what}
                        type="button"
                        className="pln-btn pln-btn-sm"
                        aria-label={`${lacks ? "Let" : "Stop"} ${m.name || "Reader"} ${r.verb[lacks ? 0 : 1]}`}
                        onClick={() => client.restrict(m.id, r.what, !lacks)}
                      >
                        {r.label[lacks ? 0 : 1]}
                      </button>
                    );
                  })}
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
