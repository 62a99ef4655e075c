// The room's turning modes and page layouts: their names and explanations, the timed periods, and the
// lines the panel shows about them.

import type { RoomLayout, RoomMode } from "./records";

export const TURN_MODES: readonly { id: RoomMode; name: string; note: string }[] = [
  { id: "free", name: "Manual", note: "The host turns the page when they like." },
  {
    id: "ready",
    name: "Everyone ready",
    note: "Each reader presses next when they've finished; the page turns once everyone has.",
  },
  { id: "timed", name: "Timed", note: "The page turns on its own after a set time." },
];

export const ROOM_LAYOUTS: readonly { id: RoomLayout; name: string; note: string }[] = [
  { id: "", name: "Own choice", note: "Each reader keeps their own layout." },
  { id: "single", name: "One page", note: "Everyone reads one page at a time." },
  {
    id: "double",
    name: "Two pages",
    note: "Everyone reads two-page spreads. Phones still show one page at a time.",
  },
];

export const TIMED_PERIODS: readonly number[] = [10, 15, 20, 30, 45, 60, 90, 120, 180];

/** The periods offered: the fixed ones, plus the room's current one when it is another. */
export function timedPeriods(current: number): number[] {
  const out = [...TIMED_PERIODS];
  if (Number.isFinite(current) && current > 0 && !out.includes(current)) out.push(current);
  return out.sort((a, b) => a - b);
}

export const periodText = (secs: number): string => (secs < 60 ? `${secs} s` : `${secs / 60} min`);

/** "Next in <s>s" until the deadline; empty without one. */
export function countdownText(deadline: number | null, now: number): string {
  if (deadline === null || !Number.isFinite(deadline)) return "";
  return `Next in ${Math.max(0, Math.ceil((deadline - now) / 1000))}s`;
}

/** "<r> of <t> ready", counting only readers not marked away, and " · <n> away". */
export function readyText(memberIds: readonly string[], ready: readonly string[], away: readonly string[]): string {
  const awaySet = new Set(away.filter((id) => memberIds.includes(id)));
  const present = memberIds.filter((id) => !awaySet.has(id));
  const r = present.filter((id) => ready.includes(id)).length;
  return `${r} of ${present.length} ready${awaySet.size ? ` · ${awaySet.size} away` : ""}`;
}

/** In "Everyone ready" mode outside the lobby, next says "I'm done" instead of turning. */
export const nextSaysReady = (room: { status: string; mode: string; lobby: boolean }): boolean =>
  room.status === "live" && room.mode === "ready" && !room.lobby;

/** The read-only line others see under a host's choice. */
export const HOST_DECIDES = " · the host decides";
