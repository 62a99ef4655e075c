// The Together panel's page parts: drawing tools, getting a volume this reader lacks (download, ask the host,
// or read the host's pages), the host's answers to requests, and the host's choice of page source.
import { useState, useSyncExternalStore } from "react";
import { ChoiceGroup } from "../../../controls/ChoiceGroup";
import { Switch } from "../../../controls/Switch";
import { COLORS, mayDraw, STAMPS, TOOLS, type Tool } from "../../../together/drawing";
import { wantPrompt, wantText } from "../../../together/missingVolume";
import { HOST_DECIDES } from "../../../together/modes";
import type { RoomClient } from "../../../together/roomClient";
import {
  colorOf,
  roomPageState,
  setRoomPage,
  stopWatching,
  streamSupported,
  subscribeRoomPage,
  watchHost,
} from "../../../together/roomPage";
import type { RoomState } from "../../../together/roomState";
import "./drawing.css";

interface Props {
  client: RoomClient;
  state: RoomState;
  /** The page key marks go under now. */
  pageKey: () => string;
}

export const PAGE_SOURCES = [
  {
    id: false,
    name: "Everyone downloads",
    note: "Readers without the volume download it and read their own copy. Everyone sees who has it yet.",
  },
  {
    id: true,
    name: "Host's pages",
    note: "Readers without the volume see the host's page, sent straight from the host's device. Each connects to the host directly, so they can see each other's IP address.",
  },
] as const;

export function RoomPagePanel({ client, state: s, pageKey }: Props) {
  const room = s.room!;
  const isHost = room.you === room.host;
  const host = room.members.find((m) => m.id === room.host)?.name || "The host";
  return (
    <>
      <DrawTools client={client} state={s} isHost={isHost} pageKey={pageKey} />
      {!isHost && s.missing && <MissingVolume client={client} state={s} host={host} />}
      {isHost && s.wants.length > 0 && (
        <section className="pln-together-section" aria-label="Volume requests">
          {s.wants.map((w) => (
            <div key={w.from} className="pln-room-want">
              <p>{wantPrompt(w)}</p>
              <div className="pln-together-row">
                <button
                  type="button"
                  className="pln-btn pln-btn-sm pln-btn-accent"
                  onClick={() => void client.answerWant(w)}
                >
                  Send it
                </button>
                <button
                  type="button"
                  className="pln-btn pln-btn-sm"
                  onClick={() => client.replyWant(w.from, w.id, "declined")}
                >
                  Not now
                </button>
              </div>
            </div>
          ))}
        </section>
      )}
      {streamSupported() && <PageSource client={client} state={s} isHost={isHost} />}
    </>
  );
}

function DrawTools({ client, state: s, isHost, pageKey }: Props & { isHost: boolean }) {
  const page = useSyncExternalStore(subscribeRoomPage, roomPageState);
  const you = s.room!.you;
  const allowed = mayDraw({ you, host: s.room!.host, drawOn: s.drawOn, noDraw: s.noDraw });
  const color = colorOf(page, you);
  return (
    <section className="pln-together-section" aria-label="Drawing">
      {allowed && (
        <Switch checked={page.drawing} onChange={(on) => setRoomPage({ drawing: on })} label="Draw on the page" />
      )}
      {allowed && page.drawing && (
        <>
          <ChoiceGroup<Tool>
            aria-label="Drawing tool"
            options={TOOLS.map((t) => [t.tool, t.label] as const)}
            value={page.tool}
            onChange={(tool) => setRoomPage({ tool })}
          />
          <div className="pln-room-tools" role="group" aria-label="Colour">
            {COLORS.map((c) => (
              <button
                key={c}
                type="button"
                className="pln-room-swatch"
                style={{ background: c }}
                aria-label={`Colour ${c}`}
                aria-pressed={c === color}
                onClick={() => setRoomPage({ color: c })}
              />
            ))}
          </div>
          {page.tool === "stamp" && (
            <ChoiceGroup<string>
              aria-label="Stamp"
              options={STAMPS.map((x) => [x, x] as const)}
              value={page.stamp}
              onChange={(stamp) => setRoomPage({ stamp })}
            />
          )}
          <div className="pln-room-tools">
            <button
              type="button"
              className="pln-btn pln-btn-sm"
              title="Ctrl+Z"
              onClick={() => client.undoMark(pageKey())}
            >
              Undo my last mark
            </button>
            <button type="button" className="pln-btn pln-btn-sm" onClick={() => client.clearMarks(pageKey(), false)}>
              Clear my marks on this page
            </button>
            {isHost && (
              <button type="button" className="pln-btn pln-btn-sm" onClick={() => client.clearMarks(pageKey(), true)}>
                Clear all
              </button>
            )}
          </div>
        </>
      )}
      <Switch checked={page.hidden} onChange={(hidden) => setRoomPage({ hidden })} label="Hide drawings" />
    </section>
  );
}

function MissingVolume({ client, state: s, host }: { client: RoomClient; state: RoomState; host: string }) {
  const page = useSyncExternalStore(subscribeRoomPage, roomPageState);
  const [note, setNote] = useState("");
  const [busy, setBusy] = useState(false);
  const download = async () => {
    setBusy(true);
    setNote(await client.downloadVolume().catch(() => "Couldn't start the download."));
    setBusy(false);
  };
  const watching = !!page.viewer && (page.viewer.status === "live" || page.viewer.status === "connecting");
  return (
    <section className="pln-together-section" aria-label="Missing volume">
      <p>You don't have {s.missing}.</p>
      <div className="pln-together-row">
        <button type="button" className="pln-btn pln-btn-sm" disabled={busy} onClick={() => void download()}>
          Download
        </button>
        <button type="button" className="pln-btn pln-btn-sm" onClick={() => void client.askForVolume()}>
          Ask {host} to send it
        </button>
        {s.stream && streamSupported() && (
          <button
            type="button"
            className="pln-btn pln-btn-sm pln-btn-accent"
            onClick={() => (watching ? stopWatching() : watchHost(client))}
          >
            {watching ? `Stop reading ${host}'s pages` : `Read ${host}'s pages`}
          </button>
        )}
      </div>
      {note && (
        <p className="pln-hint" role="status">
          {note}
        </p>
      )}
      {s.want && (
        <p className="pln-hint" role="status">
          {wantText(s.want.status, s.want.name)}
        </p>
      )}
    </section>
  );
}

function PageSource({ client, state: s, isHost }: { client: RoomClient; state: RoomState; isHost: boolean }) {
  const page = useSyncExternalStore(subscribeRoomPage, roomPageState);
  const chosen = PAGE_SOURCES.find((o) => o.id === (s.stream && !s.isPublic)) ?? PAGE_SOURCES[0];
  return (
    <div className="pln-room-choice">
      <div className="pln-room-choice-head" id="pln-room-source">
        Pages for readers without the volume{isHost ? "" : HOST_DECIDES}
      </div>
      {isHost && !s.isPublic ? (
        <ChoiceGroup<string>
          aria-labelledby="pln-room-source"
          options={PAGE_SOURCES.map((o) => [String(o.id), o.name] as const)}
          value={String(chosen.id)}
          onChange={(v) => client.setStream(v === "true")}
        />
      ) : (
        <div>{chosen.name}</div>
      )}
      <div className="pln-room-choice-note">
        {s.isPublic ? "Public rooms always download." : chosen.note}
        {isHost && s.stream && page.watching > 0 ? ` ${page.watching} watching.` : ""}
      </div>
    </div>
  );
}
