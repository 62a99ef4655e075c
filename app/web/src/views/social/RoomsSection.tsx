// "Public rooms": rooms anyone may join; joining needs the series in the library.
import type { RoomListing } from "../../together/rooms";
import { counted } from "../../social/texts";
import { ProfilePicture } from "../shared/ProfilePicture";
import { Failed, Section } from "./parts";

interface Props {
  rooms: RoomListing[];
  failed: boolean;
  retry: () => void;
  has: (series: string) => boolean;
  join?: (room: RoomListing) => void;
  getIt: (series: string) => void;
}

export function RoomsSection({ rooms, failed, retry, has, join, getIt }: Props) {
  return (
    <Section id="rooms" title="Public rooms">
      {failed && rooms.length === 0 ? (
        <Failed what="public rooms" retry={retry} />
      ) : (
        <ul className="pln-social-rooms">
          {rooms.map((r) => (
            <li key={r.code} className="pln-social-room">
              <div className="pln-social-room-text">
                <strong>{r.series || "A series"}</strong>
                <span className="pln-dim">{r.lobby ? "In the lobby, about to start" : r.label}</span>
                <span className="pln-social-room-host">
                  <ProfilePicture image={r.host.avatar} username={r.host.name} size={20} className="pln-social-pic" />
                  {r.host.name} · {counted(r.members, "reader", "readers")}
                </span>
              </div>
              {has(r.series) ? (
                join && (
                  <button type="button" className="pln-btn pln-btn-accent" onClick={() => join(r)}>
                    Join room
                  </button>
                )
              ) : (
                <span className="pln-social-room-get">
                  <button type="button" className="pln-btn" onClick={() => getIt(r.series)}>
                    Get it to join
                  </button>
                  <span className="pln-dim">Not in your library</span>
                </span>
              )}
            </li>
          ))}
        </ul>
      )}
    </Section>
  );
}
