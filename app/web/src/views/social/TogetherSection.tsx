// Read Together on the Social page: join a friend's room by its code, rejoin the saved one, or start a room on
// a series read lately or picked from the library.
import { useState, type FormEvent } from "react";
import type { LibrarySeries } from "../../library/types";
import { cleanRoomCode, CODE_LENGTH, type RoomSeries } from "../../social/startRoom";
import type { TogetherEntry } from "../../social/togetherEntry";
import { ROOMS_AWAY } from "../../together/errors";
import { LibraryPicker } from "./LibraryPicker";
import { Section } from "./parts";

const TIP =
  "Read a volume with friends, each from your own library: the host turns the pages for everyone, with a chat beside them.";
const STEPS = ["The host picks a volume", "Friends join with the code", "Pages turn for everyone"];

interface Props {
  entry: TogetherEntry;
  recent: RoomSeries[];
  library: readonly LibrarySeries[];
  /** Public rooms open; null while their list isn't known. */
  rooms: number | null;
  showRooms: () => void;
  /** Read Together's service didn't answer: a room can't start or be joined, which is said, not tried. */
  away?: boolean;
}

const messageOf = (e: unknown) => (e instanceof Error && e.message ? e.message : "Something went wrong. Try again.");

export function TogetherSection({ entry, recent, library, rooms, showRooms, away = false }: Props) {
  const [code, setCode] = useState("");
  const [joining, setJoining] = useState(false);
  const [error, setError] = useState("");
  const [picking, setPicking] = useState(false);
  const [startError, setStartError] = useState("");
  const start = (s: RoomSeries) => setStartError(entry.start(s));

  const run = (go: () => Promise<void>) => {
    setJoining(true);
    setError("");
    go().then(
      () => setJoining(false),
      (e) => {
        setJoining(false);
        setError(messageOf(e));
      },
    );
  };
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (code && !joining) run(() => entry.join(code));
  };

  return (
    <Section id="together" title="Read Together" tip={TIP}>
      <div className="pln-social-together">
        <form className="pln-social-card" aria-label="Join a friend's room" onSubmit={submit}>
          <h3>Join a friend's room</h3>
          <p className="pln-dim">Type the code the host sent you. You don't need the series open.</p>
          <div className="pln-social-join">
            <input
              className="pln-input pln-social-code"
              aria-label="Room code"
              placeholder="ABC123"
              value={code}
              maxLength={CODE_LENGTH}
              autoComplete="off"
              spellCheck={false}
              onChange={(e) => setCode(cleanRoomCode(e.target.value))}
            />
            <button type="submit" className="pln-btn pln-btn-accent" disabled={!code || joining || away}>
              {joining ? "Joining…" : "Join room"}
            </button>
            {entry.savedCode && (
              <button type="button" className="pln-btn" disabled={joining} onClick={() => run(entry.rejoin)}>
                Rejoin
              </button>
            )}
          </div>
          {error && (
            <p className="pln-social-error" role="alert">
              {error}
            </p>
          )}
          <ol className="pln-social-steps">
            {STEPS.map((s) => (
              <li key={s}>{s}</li>
            ))}
          </ol>
          {rooms === null ? null : rooms === 0 ? (
            <p className="pln-dim">
              No public rooms right now. Make yours public from its settings and anyone here can join.
            </p>
          ) : (
            <button type="button" className="pln-link" onClick={showRooms}>
              See the public rooms
            </button>
          )}
        </form>
        <div className="pln-social-card" role="group" aria-label="Start a room">
          <h3>Start a room</h3>
          <p className="pln-dim">Pick one you've been reading. You get a code to send your friends.</p>
          {away ? (
            <p className="pln-hint" role="status">
              {ROOMS_AWAY}
            </p>
          ) : recent.length === 0 && library.length === 0 ? (
            <p className="pln-dim">Add a series to your library to start a room on it.</p>
          ) : (
            <div className="pln-social-start">
              {recent.map((r) => (
                <button key={r.title} type="button" className="pln-btn" onClick={() => start(r)}>
                  {r.title}
                </button>
              ))}
              {library.length > 0 && (
                <button type="button" className="pln-btn pln-btn-ghost" onClick={() => setPicking((p) => !p)}>
                  Another series
                </button>
              )}
            </div>
          )}
          {startError && (
            <p className="pln-social-error" role="alert">
              {startError}
            </p>
          )}
          {picking && (
            <LibraryPicker
              library={library}
              onPick={(s) => {
                setPicking(false);
                start({ title: s.title, series: s });
              }}
              onClose={() => setPicking(false)}
            />
          )}
        </div>
      </div>
    </Section>
  );
}
