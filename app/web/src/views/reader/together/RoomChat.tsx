// The room's chat: lines tagged with their page, join and leave lines, quick reactions, and muting.
import { Switch } from "../../../controls/Switch";
import { useEffect, useRef, useState } from "react";
import { chatLine } from "../../../together/panelText";
import { CHAT_MAX, type RoomClient } from "../../../together/roomClient";
import type { RoomState } from "../../../together/roomState";

export const REACTIONS = ["😂", "😮", "😭", "🔥"];
export const TOO_FAST = "You're sending messages too fast. Wait a few seconds.";

interface Props {
  client: RoomClient;
  state: RoomState;
  /** The page the reader is on (0-based), or null. */
  page: number | null;
  muted: boolean;
  setMuted: (on: boolean) => void;
}

export function RoomChat({ client, state, page, muted, setMuted }: Props) {
  const [text, setText] = useState("");
  const list = useRef<HTMLOListElement>(null);
  const room = state.room!;
  const isHost = room.you === room.host;
  const mayPost = state.chatOn && (isHost || !state.noChat.includes(room.you));
  const last = state.chat.at(-1)?.id;
  useEffect(() => {
    list.current?.lastElementChild?.scrollIntoView?.({ block: "nearest" });
  }, [last]);
  const say = (t: string) => {
    if (client.say(t, page)) setText("");
  };
  return (
    <div className="pln-together-chat">
      {isHost && <Switch checked={state.chatOn} onChange={(on) => client.setChatOn(on)} label="Chat for everyone" />}
      <ol ref={list} className="pln-together-lines" aria-label="Chat">
        {state.chat.map((m) => (
          <li key={m.id} className={m.system ? "pln-together-line pln-together-system" : "pln-together-line"}>
            {!m.system && <b>{m.name || "Reader"}</b>} {chatLine(m)}
            {m.page !== null && <span className="pln-together-page">p. {m.page + 1}</span>}
          </li>
        ))}
      </ol>
      {state.chatSlow && (
        <p className="pln-together-error" role="status">
          {TOO_FAST}
        </p>
      )}
      {mayPost ? (
        <>
          <div className="pln-together-row" aria-label="Reactions">
            {REACTIONS.map((r) => (
              <button key={r} type="button" className="pln-btn pln-btn-sm" onClick={() => say(r)}>
                {r}
              </button>
            ))}
          </div>
          <form
            className="pln-together-row"
            onSubmit={(e) => {
              e.preventDefault();
              say(text);
            }}
          >
            <input
              className="pln-input"
              aria-label="Message"
              placeholder="Say something"
              maxLength={CHAT_MAX}
              value={text}
              onChange={(e) => setText(e.target.value)}
            />
            <button type="submit" className="pln-btn" disabled={!text.trim()}>
              Send
            </button>
          </form>
        </>
      ) : (
        <p className="pln-hint">{state.chatOn ? "The host turned your chat off." : "The host turned the chat off."}</p>
      )}
      <Switch checked={muted} onChange={(on) => setMuted(on)} label="Mute messages (just for you)" />
    </div>
  );
}
