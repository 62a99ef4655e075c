// What the Read Together section offers: the room code as typed, and the series a room can start on.
import { titleKeyOf } from "../library/titleKey";
import type { ProgressStore } from "../library/progress";
import type { LibrarySeries } from "../library/types";

export const CODE_LENGTH = 8;
export const PICKER_ROWS = 60;

/** Upper case, only A–Z and 0–9, at most 8 characters: "ab-12 cd" is AB12CD. */
export const cleanRoomCode = (typed: string) =>
  typed
    .toUpperCase()
    .replace(/[^A-Z0-9]/g, "")
    .slice(0, CODE_LENGTH);

export interface RoomSeries {
  title: string;
  series: LibrarySeries | null;
}

/** The series read most recently (progress with a title and something read, newest first), as the library
 *  holds them where it does; 5 of them beside the library picker, 6 without a library to pick from. */
export function recentlyRead(progress: ProgressStore, library: readonly LibrarySeries[]): RoomSeries[] {
  const byKey = new Map<string, LibrarySeries>();
  for (const s of library) if (!byKey.has(titleKeyOf(s.title))) byKey.set(titleKeyOf(s.title), s);
  const seen = new Set<string>();
  const out: RoomSeries[] = [];
  const entries = Object.entries(progress)
    .filter(([k, r]) => k.startsWith("t:") && typeof r.title === "string" && r.title.trim() && (r.read ?? 0) > 0)
    .sort(([, a], [, b]) => (b.updatedAt ?? 0) - (a.updatedAt ?? 0));
  const limit = library.length > 0 ? 5 : 6;
  for (const [, r] of entries) {
    const key = titleKeyOf(r.title);
    if (!key || seen.has(key)) continue;
    seen.add(key);
    const series = byKey.get(key) ?? null;
    out.push({ title: series?.title ?? r.title!.trim(), series });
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

/** Whether a room's series is in the library, by title key. */
export function inLibrary(title: string, library: readonly LibrarySeries[]): boolean {
  const key = titleKeyOf(title);
  return !!key && library.some((s) => titleKeyOf(s.title) === key);
}
