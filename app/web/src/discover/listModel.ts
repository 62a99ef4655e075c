// The list Discover shows: the filters in their order, the five sorts with their reversal, and whether the
// front page applies.
import type { AdultMode } from "../store/adultMode";
import type { UpdatesFeed } from "../catalog/types";
import { addedGroup, latestUpdate, type LatestUpdate } from "./dates";
import type { Item } from "./items";
import { collator, hiddenBy, shownOnly, type TagRules } from "./tagRules";

export type SortKey = "popularity" | "title" | "score" | "added" | "updated";
export type { AdultMode };
export type Ownership = "all" | "owned" | "missing";

export const SORTS: [SortKey, string, string][] = [
  ["popularity", "Most popular", "Least popular"],
  ["title", "A–Z", "Z–A"],
  ["score", "Top rated", "Lowest rated"],
  ["added", "Recently added", "Oldest added"],
  ["updated", "Recently updated", "Least recently updated"],
];
export const sortLabel = (sort: SortKey, reversed: boolean) => {
  const row = SORTS.find((s) => s[0] === sort) ?? SORTS[0];
  return reversed ? row[2] : row[1];
};

export interface Filters {
  query: string;
  genre: string;
  status: string;
  ownership: Ownership;
  followingOnly: boolean;
  favoritesOnly: boolean;
  verifiedOnly: boolean;
  addedRange: string;
}

export const NO_FILTERS: Filters = {
  query: "",
  genre: "all",
  status: "all",
  ownership: "all",
  followingOnly: false,
  favoritesOnly: false,
  verifiedOnly: false,
  addedRange: "all",
};

/** What the filters read besides the series. */
export interface Context {
  rules: TagRules;
  adult: AdultMode;
  owned: ReadonlySet<string>;
  following: ReadonlySet<string>;
  favorites: ReadonlySet<string>;
  now: number;
}

const low = (s: string) => s.toLowerCase();

/** The rules that always apply, on the front page as in the list: the tag rules and the adult mode "hide". */
export function passesRules(ctx: Pick<Context, "rules" | "adult">): (it: Item) => boolean {
  const only = shownOnly(ctx.rules);
  const hidden = hiddenBy(ctx.rules);
  return (it) => only(it) && !hidden(it) && !(ctx.adult === "hide" && it.adult);
}

export function matchesQuery(it: Item, query: string): boolean {
  const q = low(query.trim());
  return !q || it.hay.includes(q);
}

export function filterItems(items: readonly Item[], f: Filters, ctx: Context): Item[] {
  const rules = passesRules(ctx);
  const genre = f.genre !== "all" ? low(f.genre) : null;
  const status = f.status !== "all" ? low(f.status) : null;
  return items.filter(
    (it) =>
      rules(it) &&
      (!genre || [...it.genres, ...it.tags].some((g) => low(g) === genre)) &&
      (!status || low(it.status) === status) &&
      (f.ownership === "all" || ctx.owned.has(it.titleKey) === (f.ownership === "owned")) &&
      (!f.followingOnly || (!!it.id && ctx.following.has(it.id))) &&
      (!f.favoritesOnly || (!!it.id && ctx.favorites.has(it.id))) &&
      (!f.verifiedOnly || it.verified) &&
      (f.addedRange === "all" || addedGroup(it.addedAt, ctx.now) === f.addedRange) &&
      matchesQuery(it, f.query),
  );
}

/** Series' latest updates, asked once per sort. */
export type Updates = (it: Item) => LatestUpdate | null;
export function updatesOf(feed: UpdatesFeed, now: number): Updates {
  const memo = new Map<Item, LatestUpdate | null>();
  return (it) => {
    if (!memo.has(it)) memo.set(it, latestUpdate(it, feed, now));
    return memo.get(it)!;
  };
}

const byTitle = (a: Item, b: Item) => collator.compare(a.sortTitle, b.sortTitle);

/** The key a sort orders by, larger first; null when the series has no value for it. */
function keyOf(sort: SortKey, updates: Updates): (it: Item) => number | null {
  switch (sort) {
    case "popularity":
      return (it) => it.popularity || null;
    case "score":
      return (it) => it.score || null;
    case "added":
      return (it) => it.addedAt;
    case "updated":
      return (it) => updates(it)?.at ?? null;
    default:
      return () => 0;
  }
}

/** Sorted by the key, ties by title; reversed, the series with a value come in reverse order and those
 *  without one follow in their usual order. */
export function sortItems(items: readonly Item[], sort: SortKey, reversed: boolean, updates: Updates): Item[] {
  if (sort === "title") {
    const named = items.filter((it) => it.sortTitle);
    const rest = items.filter((it) => !it.sortTitle);
    const sorted = named.sort(byTitle);
    return [...(reversed ? sorted.reverse() : sorted), ...rest];
  }
  const key = keyOf(sort, updates);
  const valued: [Item, number][] = [];
  const rest: Item[] = [];
  for (const it of items) {
    const k = key(it);
    if (k === null) rest.push(it);
    else valued.push([it, k]);
  }
  valued.sort((a, b) => b[1] - a[1] || byTitle(a[0], b[0]));
  rest.sort(byTitle);
  const ordered = valued.map((v) => v[0]);
  return [...(reversed ? ordered.reverse() : ordered), ...rest];
}

/** Whether a filter other than the search is set. */
export const anyFilter = (f: Filters, rules: TagRules) =>
  f.genre !== "all" ||
  f.status !== "all" ||
  f.ownership !== "all" ||
  f.followingOnly ||
  f.favoritesOnly ||
  f.verifiedOnly ||
  f.addedRange !== "all" ||
  rules.include.length > 0;

export const showsFrontPage = (f: Filters, rules: TagRules, sort: SortKey, reversed: boolean) =>
  !f.query.trim() && !anyFilter(f, rules) && sort === "popularity" && !reversed;

/** The list cut into added groups, in list order. */
export function addedGroups(items: readonly Item[], now: number): { label: string; items: Item[] }[] {
  const out: { label: string; items: Item[] }[] = [];
  for (const it of items) {
    const label = addedGroup(it.addedAt, now);
    const last = out[out.length - 1];
    if (last && last.label === label) last.items.push(it);
    else out.push({ label, items: [it] });
  }
  return out;
}
