// The room's turning mode and page layout: choices for the host, read-only lines for everyone else.
import { useEffect, useState } from "react";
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
  const mode = TURN_MODES.find((m) => m.id === p.mode) ?? TURN_MODES[0];
  const layout = ROOM_LAYOUTS.find((l) => l.id === p.layout) ?? ROOM_LAYOUTS[0];
  const now = useNowWhile(p.mode === "timed" && p.deadline !== null);
  const countdown = p.mode === "timed" ? countdownText(p.deadline, now) : "";
  return (
    <div className="pln-room-choices">
      <div className="pln-room-choice">
        <div className="pln-room-choice-head" id="pln-room-mode">
          Turning pages{p.isHost ? "" : HOST_DECIDES}
        </div>
        {p.isHost ? (
          <ChoiceGroup<TurnMode>
            aria-labelledby="pln-room-mode"
            options={TURN_MODES.map((m) => [m.id, m.name] as const)}
            value={p.mode}
            onChange={(m) => p.onMode(m, p.secs)}
          />
        ) : (
          <div>{mode.name}</div>
        )}
        <div className="pln-room-choice-note">{mode.note}</div>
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
      </div>
      <div className="pln-room-choice">
        <div className="pln-room-choice-head" id="pln-room-layout">
          Page layout{p.isHost ? "" : HOST_DECIDES}
        </div>
        {p.isHost ? (
          <ChoiceGroup<RoomLayoutChoice>
            aria-labelledby="pln-room-layout"
            options={ROOM_LAYOUTS.map((l) => [l.id, l.name] as const)}
            value={p.layout}
            onChange={p.onLayout}
          />
        ) : (
          <div>{layout.name}</div>
        )}
        <div className="pln-room-choice-note">{layout.note}</div>
      </div>
    </div>
  );
}
