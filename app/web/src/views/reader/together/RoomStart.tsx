// The Together panel outside a room: the saved seat, the name friends see, starting a room and joining one.
import { Switch } from "../../../controls/Switch";
import { useState } from "react";
import { readFlag, writeFlag } from "../../../store/storage";
import { TOGETHER_KEYS } from "../../../store/keys";
import { normaliseCode } from "../../../together/code";
import { ROOM_ERRORS, ROOMS_AWAY } from "../../../together/errors";
import { NAME_MAX, PASSWORD_MAX, type RoomClient } from "../../../together/roomClient";
import type { RoomState } from "../../../together/roomState";
import { readSession } from "../../../together/session";

interface Props {
  client: RoomClient;
  state: RoomState;
  /** The profile gives the name: no field then. */
  hasProfileName: boolean;
  signedIn: boolean;
  onSignIn: () => void;
  /** The service didn't answer: nothing is offered that needs it, sign-in included. */
  away?: boolean;
}

export function RoomStart({ client, state, hasProfileName, signedIn, onSignIn, away = false }: Props) {
  const [name, setName] = useState(() => client.typedName());
  const [lobby, setLobby] = useState(() => readFlag(TOGETHER_KEYS.lobby, true));
  const [isPublic, setPublic] = useState(false);
  const [password, setPassword] = useState("");
  const [code, setCode] = useState("");
  const [joinPassword, setJoinPassword] = useState("");
  const saved = readSession();
  const busy = state.status === "connecting";
  const asked = !!state.needPassword && state.needPassword === normaliseCode(code || state.needPassword);
  const locked = password.trim() !== "";

  const join = () => {
    if (!code && state.needPassword) return void client.join(state.needPassword, joinPassword);
    void client.join(code, asked ? joinPassword : "");
  };

  if (away && !busy)
    return (
      <div className="pln-together-start">
        <p className="pln-hint" role="status">
          {ROOMS_AWAY}
        </p>
      </div>
    );
  return (
    <div className="pln-together-start">
      {busy && <p className="pln-hint">Connecting…</p>}
      {state.error === ROOM_ERRORS.network ? (
        // The service away is a state, not a fault: said calmly.
        <p className="pln-hint" role="status">
          {state.error}
        </p>
      ) : (
        state.error && (
          <p className="pln-together-error" role="alert">
            {state.error}
          </p>
        )
      )}
      {saved && (
        <section className="pln-together-saved" aria-label="Your last room">
          <p>You were in room {saved.code}. Your seat is kept while the room is open.</p>
          <div className="pln-together-row">
            <button
              type="button"
              className="pln-btn pln-btn-accent"
              disabled={busy}
              onClick={() => void client.rejoin()}
            >
              Rejoin
            </button>
            <button type="button" className="pln-btn" onClick={() => client.forget()}>
              Forget
            </button>
          </div>
        </section>
      )}
      {!hasProfileName && (
        <label className="pln-together-field">
          <span>Your name</span>
          <input
            className="pln-input"
            maxLength={NAME_MAX}
            placeholder="How friends see you"
            value={name}
            onChange={(e) => {
              setName(e.target.value);
              client.saveName(e.target.value);
            }}
          />
        </label>
      )}
      <section className="pln-together-section" aria-label="Start a room">
        <h4>Start a room</h4>
        {signedIn ? (
          <>
            <Switch
              checked={lobby}
              onChange={(on) => {
                setLobby(on);
                writeFlag(TOGETHER_KEYS.lobby, on);
              }}
              label="Wait in a lobby"
              hint="The pages stay put until everyone's here and you start."
            />
            <Switch
              checked={isPublic && !locked}
              disabled={locked}
              onChange={(on) => setPublic(on)}
              label="Public room"
              hint={locked ? "Not with a password." : "Anyone can find it in Social and join."}
            />
            <label className="pln-together-field">
              <span>Password (optional)</span>
              <input
                className="pln-input"
                type="password"
                maxLength={PASSWORD_MAX}
                value={password}
                onChange={(e) => setPassword(e.target.value)}
              />
            </label>
            <button
              type="button"
              className="pln-btn pln-btn-accent"
              disabled={busy}
              onClick={() => void client.create(password, lobby, isPublic && !locked)}
            >
              Start a room
            </button>
          </>
        ) : (
          <button type="button" className="pln-btn pln-btn-accent" onClick={onSignIn}>
            Sign in to start a room
          </button>
        )}
      </section>
      <form
        className="pln-together-section"
        aria-label="Join with a code"
        onSubmit={(e) => {
          e.preventDefault();
          join();
        }}
      >
        <h4>Join with a code</h4>
        <label className="pln-together-field">
          <span>Room code</span>
          <input
            className="pln-input pln-together-code"
            maxLength={8}
            placeholder="ABC123"
            value={code}
            onChange={(e) => setCode(e.target.value.toUpperCase())}
          />
        </label>
        {asked && (
          <label className="pln-together-field">
            <span>Room password</span>
            <input
              className="pln-input"
              type="password"
              maxLength={PASSWORD_MAX}
              value={joinPassword}
              onChange={(e) => setJoinPassword(e.target.value)}
            />
          </label>
        )}
        <button type="submit" className="pln-btn" disabled={busy || (!code.trim() && !state.needPassword)}>
          Join
        </button>
      </form>
    </div>
  );
}
