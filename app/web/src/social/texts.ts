// The Social page's counted and timed texts.
import type { OwnPlace, RankRow } from "./records";

const MIN = 60_000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;

/** "<n> reader" or "<n> readers". */
export const counted = (n: number, one: string, many: string) => `${n.toLocaleString("en-US")} ${n === 1 ? one : many}`;

/** How long ago a reader was active: minutes (at least 1), hours, "yesterday", then days. */
export function agoText(at: number, now: number): string {
  const ms = Math.max(0, now - at);
  if (ms < HOUR) return `${Math.max(1, Math.floor(ms / MIN))} min ago`;
  if (ms < DAY) {
    const h = Math.floor(ms / HOUR);
    return `${h} ${h === 1 ? "hour" : "hours"} ago`;
  }
  if (ms < 2 * DAY) return "yesterday";
  return `${Math.floor(ms / DAY)} days ago`;
}

/** The own place on a board: from the rows when the name is among them (the row above gives what to pass),
 *  else from the answer's own row. */
export function ownPlace(rows: readonly RankRow[], me: OwnPlace | null, name: string): OwnPlace | null {
  const i = name ? rows.findIndex((r) => r.name === name) : -1;
  if (i < 0) return me;
  return { rank: rows[i].rank, value: rows[i].value, above: i > 0 ? rows[i - 1].value : null };
}

/** "You're leading" at rank 1, else how many more pass the rank above; empty when that is unknown. */
export function passText(place: OwnPlace): string {
  if (place.rank <= 1) return "You're leading";
  if (place.above === null) return "";
  return `${Math.max(1, place.above - place.value + 1).toLocaleString("en-US")} more to pass #${place.rank - 1}`;
}
