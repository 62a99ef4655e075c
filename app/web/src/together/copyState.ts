// Who has the volume the room reads: the state each reader reports, and how the panel words it.
import type { CopyState, Have, Position } from "./records";

/** What a copy state is asked about: a series and the label of a volume or chapter. */
export interface HaveTarget {
  series: string;
  label: string;
}

export const roundProgress = (p: unknown): number => {
  const n = typeof p === "number" && Number.isFinite(p) ? Math.min(1, Math.max(0, p)) : 0;
  return Math.round(n * 20) / 20;
};

/** The lobby asks about what it waits to read, the rest of the time about the host's position. */
export function copyTarget(room: {
  lobby: boolean;
  next: HaveTarget | null;
  hostPos: Position | null;
}): HaveTarget | null {
  if (room.lobby && room.next?.series) return { series: room.next.series, label: room.next.label ?? "" };
  return room.hostPos ? { series: room.hostPos.series, label: room.hostPos.label ?? "" } : null;
}

/**
 * This reader's copy state. The host always has it; outside the lobby what following found wins: a missing
 * series or chapter is missing, one found at the host's present position is ready. Until following has
 * looked there (the host's position not known yet, or the reader not following) the root's answer stands.
 */
export function ownHave(
  root: { state: CopyState; progress?: number | null },
  o: { isHost: boolean; lobby: boolean; missing: string; found: boolean },
): Have {
  if (o.isHost) return { state: "ready", progress: null };
  let state = root.state;
  if (!o.lobby) {
    if (o.missing) state = state === "ready" ? "missing" : state;
    else if (o.found) state = "ready";
  }
  return state === "downloading" ? { state, progress: roundProgress(root.progress) } : { state, progress: null };
}

/** Sends a copy state only when it differs from the last one sent. */
export class HaveReporter {
  private last = "";
  constructor(private send: (have: Have) => void) {}

  report(have: Have): void {
    const key = `${have.state}:${have.progress ?? ""}`;
    if (key === this.last) return;
    this.last = key;
    this.send(have);
  }

  /** A new room (or seat) hears the state again. */
  reset(): void {
    this.last = "";
  }
}
