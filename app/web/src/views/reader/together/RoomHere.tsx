// The Together panel in a room: its code, the time read together, the readers, the host's settings, and the
// chat and Up next tabs.
import { Switch } from "../../../controls/Switch";
import { useState, type ReactNode } from "react";
import { copyText } from "../../../account/useDesktopLink";
import type { AskConfirm } from "../../../controls/confirm";
import { togetherFor } from "../../../together/panelText";
import { PASSWORD_MAX, type RoomClient } from "../../../together/roomClient";
import type { TogetherModel } from "../../../together/useTogether";
import { RoomChat } from "./RoomChat";
import { RoomReaders } from "./RoomReaders";

interface Props {
  client: RoomClient;
  model: TogetherModel;
  page: number | null;
  askConfirm: AskConfirm;
  /** The mode, layout and page-source choices, drawn by the room's reader layer. */
  choices?: ReactNode;
  /** The Up next tab's body. */
  upNext?: ReactNode;
  /** Drawing, a missing volume and the page source. */
  pageParts?: ReactNode;
}

export function RoomHere({ client, model, page, askConfirm, choices, upNext, pageParts }: Props) {
  const { state, now } = model;
  const room = state.room!;
  const isHost = room.you === room.host;
  const [tab, setTab] = useState<"chat" | "next">("chat");
  const [copied, setCopied] = useState(false);
  return (
    <div className="pln-together-room">
      <div className="pln-together-row pln-together-head">
        <span className="pln-together-codeline">
          Room <b className="pln-together-code">{room.code}</b>
        </span>
        <button
          type="button"
          className="pln-btn pln-btn-sm"
          onClick={() => void copyText(room.code).then((ok) => ok && setCopied(true))}
        >
          {copied ? "Copied" : "Copy code"}
        </button>
      </div>
      {state.status === "connecting" && (
        <p className="pln-together-error" role="status">
          Reconnecting…
        </p>
      )}
      <p className="pln-hint">Reading together for {togetherFor(now - state.startedAt)}</p>
      <RoomReaders client={client} state={state} />
      {isHost && <HostSettings client={client} model={model} askConfirm={askConfirm} />}
      {choices}
      {pageParts}
      <button type="button" className="pln-btn" onClick={() => client.leave()}>
        Leave
      </button>
      <div className="pln-tabs" role="tablist" aria-label="Room">
        <button type="button" role="tab" aria-selected={tab === "chat"} onClick={() => setTab("chat")}>
          {state.chatOn ? "Chat" : "Chat · off"}
        </button>
        <button type="button" role="tab" aria-selected={tab === "next"} onClick={() => setTab("next")}>
          Up next
        </button>
      </div>
      {tab === "chat" ? (
        <RoomChat client={client} state={state} page={page} muted={model.muted} setMuted={model.setMuted} />
      ) : (
        (upNext ?? <p className="pln-hint">Nothing queued yet.</p>)
      )}
    </div>
  );
}

function HostSettings({
  client,
  model,
  askConfirm,
}: {
  client: RoomClient;
  model: TogetherModel;
  askConfirm: AskConfirm;
}) {
  const { state } = model;
  const [password, setPassword] = useState("");
  const closeRoom = async () => {
    const answer = await askConfirm({
      title: "Close the room?",
      body: "Everyone in it leaves, and the code stops working.",
      okLabel: "Close room",
      danger: true,
    });
    if (answer === true) client.closeRoom();
  };
  return (
    <section className="pln-together-section" aria-label="Host settings">
      <Switch
        checked={state.isPublic}
        disabled={state.locked}
        onChange={(on) => client.setPublic(on)}
        label="Public room"
        hint={state.locked ? "Not with a password." : "Anyone can find it in Social and join."}
      />
      <Switch checked={state.drawOn} onChange={(on) => client.setDrawOn(on)} label="Drawing for everyone" />
      <form
        className="pln-together-row"
        onSubmit={(e) => {
          e.preventDefault();
          if (client.setPassword(password)) setPassword("");
        }}
      >
        <input
          className="pln-input"
          type="password"
          aria-label="Room password"
          placeholder={state.locked ? "New password" : "Password"}
          maxLength={PASSWORD_MAX}
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
        <button type="submit" className="pln-btn pln-btn-sm" disabled={!password.trim()}>
          {state.locked ? "Change password" : "Add password"}
        </button>
        {state.locked && (
          <button type="button" className="pln-btn pln-btn-sm" onClick={() => client.setPassword("")}>
            Remove password
          </button>
        )}
      </form>
      <div className="pln-together-row">
        {!state.lobby && (
          <button type="button" className="pln-btn pln-btn-sm" onClick={() => client.setLobby(true)}>
            Back to the lobby
          </button>
        )}
        <button type="button" className="pln-btn pln-btn-sm pln-btn-danger" onClick={() => void closeRoom()}>
          Close the room
        </button>
      </div>
    </section>
  );
}
