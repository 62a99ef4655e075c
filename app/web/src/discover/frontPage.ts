// The front page: the spotlight of popular series and the rails of recently added and updated ones.
import { seededHash } from "../browse/pickSpotlight";
import { addedRecently } from "./dates";
import type { Item } from "./items";
import type { Updates } from "./listModel";

export const SPOTLIGHT_POOL = 30;
export const SPOTLIGHT_SIZE = 10;
export const RAIL_SIZE = 16;

const byPopularity = (a: Item, b: Item) => b.popularity - a.popularity;

/** Ten of the 30 most popular covered, non-adult series (chosen by a hash of their id), in popularity order,
 *  each with its rank. `passes` is the tag rules. */
export function spotlight(
  items: readonly Item[],
  passes: (it: Item) => boolean,
  seed?: number,
): { item: Item; rank: number }[] {
  const pool = items
    .filter((it) => it.cover && it.popularity > 0 && !it.adult && passes(it))
    .sort(byPopularity)
    .slice(0, SPOTLIGHT_POOL)
    .map((item, i) => ({ item, rank: i + 1 }));
  return pool
    .map((p) => ({ p, h: seededHash(p.item.key, seed) }))
    .sort((a, b) => a.h - b.h)
    .slice(0, SPOTLIGHT_SIZE)
    .map((x) => x.p)
    .sort((a, b) => a.rank - b.rank);
}

/** Series added in the last two weeks, by popularity then newest; all of them (the rail shows 16). */
export function recentlyAdded(items: readonly Item[], now: number): Item[] {
  return items
    .filter((it) => addedRecently(it, now))
    .sort((a, b) => byPopularity(a, b) || (b.addedAt ?? 0) - (a.addedAt ?? 0));
}

/** Series with a latest update, newest first. */
export function recentlyUpdated(items: readonly Item[], updates: Updates): Item[] {
  return items.filter((it) => updates(it) !== null).sort((a, b) => (updates(b)?.at ?? 0) - (updates(a)?.at ?? 0));
}
