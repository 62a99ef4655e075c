// The Read Together entry points the Social page hands joins and starts to; null while Read Together is not
// available in this window.
import type { RoomSeries } from "./startRoom";

export interface TogetherEntry {
  /** The saved room's code while it can still be rejoined. */
  savedCode: string | null;
  /** Joins the room of a cleaned code; fails with the sentence to show under the form. */
  join: (code: string) => Promise<void>;
  rejoin: () => Promise<void>;
  start: (series: RoomSeries) => void;
}

export function useTogetherEntry(): TogetherEntry | null {
  return null;
}
