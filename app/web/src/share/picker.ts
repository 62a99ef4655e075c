// The Send tab's series list: search, the four sorts with their directions, the "Selected" filter, the send
// target's series first, and which picked items belong to which series.
import type { SendItem } from "../api/share";
import { SHARE_KEYS } from "../store/keys";
import { readText, writeText } from "../store/storage";

export type SortKey = "name" | "volumes" | "size" | "recent";
export const SORT_KEYS: readonly SortKey[] = ["name", "volumes", "size", "recent"];
export const SORT_NAMES: Record<SortKey, string> = {
  name: "Name",
  volumes: "Volumes",
  size: "Size",
  recent: "Last updated",
};
/** Each key's two directions: the usual one first. */
export const DIRECTIONS: Record<SortKey, [string, string]> = {
  name: ["A–Z", "Z–A"],
  volumes: ["Most first", "Fewest first"],
  size: ["Largest first", "Smallest first"],
  recent: ["Newest first", "Oldest first"],
};

export const LIST_LIMIT = 300;

export interface PickerSeries {
  path: string;
  title: string;
  vols: number;
  volumesEstimated: boolean;
  chapters: number;
  mtime: number;
  /** Measured size in bytes; undefined while unknown. */
  size: number | undefined;
}

export function readSort(): { key: SortKey; reversed: boolean } {
  const k = readText(SHARE_KEYS.sort);
  return {
    key: SORT_KEYS.includes(k as SortKey) ? (k as SortKey) : "name",
    reversed: readText(SHARE_KEYS.sortReversed) === "1",
  };
}
export const storeSortKey = (key: SortKey) => writeText(SHARE_KEYS.sort, key);
export const storeReversed = (reversed: boolean) => writeText(SHARE_KEYS.sortReversed, reversed ? "1" : "0");

const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });
const byName = (a: PickerSeries, b: PickerSeries) => collator.compare(a.title, b.title);

/** Larger first for every key in its usual direction, except Name (A–Z). */
function usual(key: SortKey, a: PickerSeries, b: PickerSeries): number {
  switch (key) {
    case "name":
      return byName(a, b);
    case "volumes": {
      const va = a.volumesEstimated ? 0 : a.vols;
      const vb = b.volumesEstimated ? 0 : b.vols;
      return vb - va || b.chapters - a.chapters;
    }
    case "size":
      return (b.size ?? 0) - (a.size ?? 0);
    case "recent":
      return b.mtime - a.mtime;
  }
}

/** Unknown sizes last whichever the direction; ties by name A–Z. */
export function sortSeries(list: readonly PickerSeries[], key: SortKey, reversed: boolean): PickerSeries[] {
  return [...list].sort((a, b) => {
    if (key === "size") {
      const unknown = Number(a.size === undefined) - Number(b.size === undefined);
      if (unknown) return unknown;
    }
    const c = usual(key, a, b);
    return (reversed ? -c : c) || byName(a, b);
  });
}

/** An item is a series' own when its path is the folder or lies under it. */
export const inSeries = (item: { path: string }, folder: string) =>
  item.path === folder || item.path.startsWith(folder + "/") || item.path.startsWith(folder + "\\");

export const picksOf = (picked: ReadonlyMap<string, SendItem>, folder: string) =>
  [...picked.values()].filter((i) => inSeries(i, folder));

/** The items picked when a whole series is ticked: its volumes, or everything when it has none. */
export function defaultPick(items: readonly SendItem[]): SendItem[] {
  const volumes = items.filter((i) => i.kind === "volume");
  return volumes.length ? volumes : [...items];
}

export function shownSeries(
  all: readonly PickerSeries[],
  o: {
    search: string;
    key: SortKey;
    reversed: boolean;
    onlySelected: boolean;
    picked: ReadonlyMap<string, SendItem>;
    first?: string;
  },
): PickerSeries[] {
  const needle = o.search.trim().toLowerCase();
  let list = all.filter((s) => s.path && (!needle || s.title.toLowerCase().includes(needle)));
  if (o.onlySelected) list = list.filter((s) => picksOf(o.picked, s.path).length > 0);
  list = sortSeries(list, o.key, o.reversed);
  const at = o.first ? list.findIndex((s) => s.path === o.first) : -1;
  if (at > 0) list = [list[at], ...list.slice(0, at), ...list.slice(at + 1)];
  return list.slice(0, LIST_LIMIT);
}
