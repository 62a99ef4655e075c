// The room's turning mode and page layout: choices for the host, read-only lines for everyone else.
import { useEffect, useState, type ReactNode } from "react";
import { ChoiceGroup } from "../../../controls/ChoiceGroup";
import {
  countdownText,
  HOST_DECIDES,
  periodText,
  ROOM_LAYOUTS,
  timedPeriods,
  TURN_MODES,
} from "../../../together/modes";
import type { RoomLayout as RoomLayoutChoice, RoomMode as TurnMode } from "../../../together/records";
import "./room.css";

export interface RoomChoicesProps {
  isHost: boolean;
  mode: TurnMode;
  secs: number;
  layout: RoomLayoutChoice;
  /** "<r> of <t> ready · <n> away" while in "Everyone ready" mode. */
  readyLine: string;
  deadline: number | null;
  onMode: (mode: TurnMode, secs: number) => void;
  onLayout: (layout: RoomLayoutChoice) => void;
}

/** The clock, once a second while a countdown runs. */
function useNowWhile(on: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!on) return;
    setNow(Date.now());
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, [on]);
  return now;
}

export function RoomChoices(p: RoomChoicesProps) {
  const now = useNowWhile(p.mode === "timed" && p.deadline !== null);
  const countdown = p.mode === "timed" ? countdownText(p.deadline, now) : "";
  return (
    <div className="pln-room-choices">
      <HostChoice
        id="pln-room-mode"
        head="Turning pages"
        isHost={p.isHost}
        options={TURN_MODES}
        value={p.mode}
        onChange={(m) => p.onMode(m, p.secs)}
      >
        {p.mode === "timed" && p.isHost && (
          <ChoiceGroup<number>
            aria-label="Turn every"
            options={timedPeriods(p.secs).map((s) => [s, periodText(s)] as const)}
            value={p.secs}
            onChange={(s) => p.onMode("timed", s)}
          />
        )}
        {p.mode === "timed" && !p.isHost && <div className="pln-room-choice-note">{periodText(p.secs)}</div>}
        {countdown && <div className="pln-room-countdown">{countdown}</div>}
        {p.mode === "ready" && p.readyLine && <div className="pln-room-ready">{p.readyLine}</div>}
      </HostChoice>
      <HostChoice
        id="pln-room-layout"
        head="Page layout"
        isHost={p.isHost}
        options={ROOM_LAYOUTS}
        value={p.layout}
        onChange={p.onLayout}
      />
    </div>
  );
}

/** One of the host's choices: buttons for the host, the chosen name for everyone else, and its explanation. */
function HostChoice<T extends string>(p: {
  id: string;
  head: string;
  isHost: boolean;
  options: readonly { id: T; name: string; note: string }[];
  value: T;
  onChange: (v: T) => void;
  children?: ReactNode;
}) {
  const chosen = p.options.find((o) => o.id === p.value) ?? p.options[0];
  return (
    <div className="pln-room-choice">
      <div className="pln-room-choice-head" id={p.id}>
        {p.head}
        {p.isHost ? "" : HOST_DECIDES}
      </div>
      {p.isHost ? (
        <ChoiceGroup<T>
          aria-labelledby={p.id}
          options={p.options.map((o) => [o.id, o.name] as const)}
          value={p.value}
          onChange={p.onChange}
        />
      ) : (
        <div>{chosen.name}</div>
      )}
      <div className="pln-room-choice-note">{chosen.note}</div>
      {p.children}
    </div>
  );
}
