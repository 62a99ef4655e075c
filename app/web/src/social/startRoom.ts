// What the Read Together section offers: the room code as typed, and the series a room can start on.
import { titleKeyOf } from "../library/titleKey";
import type { RecentReading } from "../library/progress";
import type { LibrarySeries } from "../library/types";
import { normaliseCode } from "../together/code";

export const CODE_LENGTH = 8;
export const PICKER_ROWS = 60;

/** Upper case, only A–Z and 0–9, at most 8 characters: "ab-12 cd" is AB12CD. */
export const cleanRoomCode = (typed: string) => normaliseCode(typed).slice(0, CODE_LENGTH);

export interface RoomSeries {
  title: string;
  series: LibrarySeries | null;
}

/** The series read most recently (newest first), as the library names them where it holds them; 5 of them
 *  beside the library picker, 6 without a library to pick from. */
export function recentlyRead(recent: readonly RecentReading[], library: readonly LibrarySeries[]): RoomSeries[] {
  const byKey = new Map<string, LibrarySeries>();
  for (const s of library) if (!byKey.has(titleKeyOf(s.title))) byKey.set(titleKeyOf(s.title), s);
  const seen = new Set<string>();
  const out: RoomSeries[] = [];
  const limit = library.length > 0 ? 5 : 6;
  for (const r of recent) {
    const key = titleKeyOf(r.title);
    if (!key || seen.has(key)) continue;
    seen.add(key);
    const series = byKey.get(key) ?? null;
    out.push({ title: series?.title ?? r.title.trim(), series });
    if (out.length === limit) break;
  }
  return out;
}

/** The library picker's rows: sorted by title, filtered by title key, at most 60. */
export function pickerRows(library: readonly LibrarySeries[], typed: string): LibrarySeries[] {
  const needle = titleKeyOf(typed);
  return library
    .filter((s) => !needle || titleKeyOf(s.title).includes(needle))
    .sort((a, b) => a.title.localeCompare(b.title))
    .slice(0, PICKER_ROWS);
}
