// The reader's Together button and its panel: starting or joining a room, or the room itself; and, while the
// panel is closed, the newest chat line as a toast and emoji floating up from the button.
import type { ReactNode } from "react";
import type { AskConfirm } from "../../../controls/confirm";
import { LineIcon } from "../../../controls/Icon";
import type { RoomClient } from "../../../together/roomClient";
import type { TogetherModel } from "../../../together/useTogether";
import { chatLine } from "../../../together/panelText";
import { RoomHere } from "./RoomHere";
import { RoomStart } from "./RoomStart";
import "./together.css";

export function TogetherButton({
  model,
  open,
  onToggle,
}: {
  model: TogetherModel;
  open: boolean;
  onToggle: () => void;
}) {
  const members = model.state.room?.members.length;
  const unread = !open && !model.muted ? model.unread : 0;
  return (
    <span className="pln-together-anchor">
      <button
        type="button"
        className={`pln-btn${model.state.room ? " pln-btn-accent" : ""}`}
        data-pln-opens=""
        aria-expanded={open}
        aria-label={members ? `Together · ${members} in the room` : "Together"}
        title="Read Together"
        onClick={onToggle}
      >
        {members ? (
          <>
            <LineIcon size={16}>
              <circle cx="9" cy="8" r="3.5" />
              <path d="M2.5 20a6.5 6.5 0 0 1 13 0" />
              <path d="M16 4.6a3.5 3.5 0 0 1 0 6.8M18 14a6.5 6.5 0 0 1 3.5 6" />
            </LineIcon>{" "}
            {members}
          </>
        ) : (
          "Together"
        )}
        {unread > 0 && (
          <span className="pln-together-unread" aria-label={`${unread} unread`}>
            {unread}
          </span>
        )}
      </button>
      {model.floating.map((f) => (
        <span key={f.id} className="pln-together-float" aria-hidden="true">
          {f.text}
        </span>
      ))}
      {model.toast && !open && (
        <span className="pln-together-toast" role="status">
          <b>{model.toast.name || "Reader"}</b> {chatLine(model.toast)}
        </span>
      )}
    </span>
  );
}

interface PanelProps {
  client: RoomClient;
  model: TogetherModel;
  page: number | null;
  hasProfileName: boolean;
  signedIn: boolean;
  onSignIn: () => void;
  /** Read Together's service didn't answer when the panel opened. */
  away?: boolean;
  askConfirm: AskConfirm;
  choices?: ReactNode;
  upNext?: ReactNode;
  pageParts?: ReactNode;
}

export function TogetherPanel(p: PanelProps) {
  return p.model.state.room ? (
    <RoomHere
      client={p.client}
      model={p.model}
      page={p.page}
      askConfirm={p.askConfirm}
      choices={p.choices}
      upNext={p.upNext}
      pageParts={p.pageParts}
    />
  ) : (
    <RoomStart
      client={p.client}
      state={p.model.state}
      hasProfileName={p.hasProfileName}
      signedIn={p.signedIn}
      onSignIn={p.onSignIn}
      away={p.away}
    />
  );
}
