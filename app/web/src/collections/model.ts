// Reading lists and the user's named collections of catalogue series: the stored shape read defensively,
// every change as a pure function of the data and the time, and the orders and ages the view shows.
import { isRecord } from "../store/storage";

export type ReadingStatus = "reading" | "planning" | "completed" | "onhold" | "dropped";

export const STATUSES: readonly { id: ReadingStatus; label: string }[] = [
  { id: "reading", label: "Reading" },
  { id: "planning", label: "Plan to Read" },
  { id: "completed", label: "Completed" },
  { id: "onhold", label: "On Hold" },
  { id: "dropped", label: "Dropped" },
];

export const statusLabel = (s: string | undefined): string | null => STATUSES.find((x) => x.id === s)?.label ?? null;

export interface Collection {
  id: string;
  name: string;
  /** Catalogue ids in the order they were added. */
  ids: string[];
  createdAt: number;
  updatedAt: number;
}

export interface CollectionsData {
  status: Record<string, ReadingStatus>;
  collections: Collection[];
  updatedAt: number;
}

/** What a tracker import brings: statuses to set and named lists to fold in. */
export interface BulkImport {
  status?: Record<string, ReadingStatus | null | undefined>;
  collections?: { name: string; ids: readonly (string | number)[] }[];
}

export const EMPTY: CollectionsData = { status: {}, collections: [], updatedAt: 0 };

const time = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) && v > 0 ? Math.floor(v) : 0);

/** A catalogue id as text: strings (trimmed) and finite numbers; anything else is none. */
const catalogueId = (v: unknown): string =>
  typeof v === "string" ? v.trim() : typeof v === "number" && Number.isFinite(v) ? String(v) : "";

const uniqueIds = (list: readonly unknown[]): string[] => [...new Set(list.map(catalogueId).filter(Boolean))];

const isStatus = (v: unknown): v is ReadingStatus => STATUSES.some((s) => s.id === v);

/** A stored or received value as collections: unreadable parts are left out, so nothing malformed is written
 *  back; of several collections with one id only the first is kept. */
export function normaliseCollections(v: unknown): CollectionsData {
  if (!isRecord(v)) return { ...EMPTY, status: {}, collections: [] };
  const status: Record<string, ReadingStatus> = {};
  if (isRecord(v.status))
    for (const [id, s] of Object.entries(v.status)) if (id.trim() && isStatus(s)) status[id.trim()] = s;
  const collections: Collection[] = [];
  const seen = new Set<string>();
  for (const c of Array.isArray(v.collections) ? v.collections : []) {
    if (!isRecord(c)) continue;
    const id = catalogueId(c.id);
    const name = typeof c.name === "string" ? c.name.trim() : "";
    if (!id || !name || seen.has(id)) continue;
    seen.add(id);
    collections.push({
      id,
      name,
      ids: uniqueIds(Array.isArray(c.ids) ? c.ids : []),
      createdAt: time(c.createdAt),
      updatedAt: time(c.updatedAt),
    });
  }
  return { status, collections, updatedAt: time(v.updatedAt) };
}

/** "c", the time in base 36 and five random base-36 characters. */
export function newCollectionId(now: number, random: () => number = Math.random): string {
  let tail = "";
  for (let i = 0; i < 5; i++) tail += Math.floor(random() * 36).toString(36);
  return `c${now.toString(36)}${tail}`;
}

/** `createdAt` when set, else the time an id of ours encodes when it is a plausible one, else 0. */
export function creationTime(c: Pick<Collection, "id" | "createdAt">): number {
  if (c.createdAt > 0) return c.createdAt;
  const m = /^c([0-9a-z]{8})/i.exec(c.id);
  if (!m) return 0;
  const t = parseInt(m[1], 36);
  return t > 1_500_000_000_000 && t < 4_000_000_000_000 ? t : 0;
}

export const changeTime = (c: Collection): number => (c.updatedAt > 0 ? c.updatedAt : creationTime(c));

// ---- changes: each returns the new whole, or the same object when nothing changes ----

const touched = (d: Omit<CollectionsData, "updatedAt">, now: number): CollectionsData => ({ ...d, updatedAt: now });

export function setStatus(d: CollectionsData, id: string, status: ReadingStatus | null, now: number) {
  const next = { ...d.status };
  if (status) next[id] = status;
  else if (id in next) delete next[id];
  else return d;
  return touched({ status: next, collections: d.collections }, now);
}

export function createCollection(d: CollectionsData, name: string, now: number, random?: () => number) {
  const trimmed = name.trim();
  if (!trimmed) return { data: d, id: null };
  let id = newCollectionId(now, random);
  while (d.collections.some((c) => c.id === id)) id = newCollectionId(now, random);
  const c: Collection = { id, name: trimmed, ids: [], createdAt: now, updatedAt: now };
  return { data: touched({ status: d.status, collections: [...d.collections, c] }, now), id };
}

function withCollection(d: CollectionsData, id: string, now: number, edit: (c: Collection) => Collection | null) {
  if (!d.collections.some((c) => c.id === id)) return d;
  const collections = d.collections.flatMap((c) => {
    if (c.id !== id) return [c];
    const e = edit(c);
    return e ? [e] : [];
  });
  return touched({ status: d.status, collections }, now);
}

export function renameCollection(d: CollectionsData, id: string, name: string, now: number) {
  const trimmed = name.trim();
  return trimmed ? withCollection(d, id, now, (c) => ({ ...c, name: trimmed, updatedAt: now })) : d;
}

export const deleteCollection = (d: CollectionsData, id: string, now: number) => withCollection(d, id, now, () => null);

export function toggleInCollection(d: CollectionsData, id: string, catalogId: string, now: number) {
  return withCollection(d, id, now, (c) => ({
    ...c,
    ids: c.ids.includes(catalogId) ? c.ids.filter((x) => x !== catalogId) : [...c.ids, catalogId],
    updatedAt: now,
  }));
}

const nameKey = (name: string) => name.trim().toLowerCase();

/** A tracker import folded in as one change: statuses overwrite, lists join the collection of the same name
 *  (its order kept, missing ids appended) or become new collections. */
export function importBulk(d: CollectionsData, bulk: BulkImport, now: number, random?: () => number) {
  const status = { ...d.status };
  for (const [id, s] of Object.entries(bulk.status ?? {})) if (id && isStatus(s)) status[id] = s;
  const collections = [...d.collections];
  for (const list of bulk.collections ?? []) {
    const name = typeof list?.name === "string" ? list.name.trim() : "";
    const ids = uniqueIds(Array.isArray(list?.ids) ? list.ids : []);
    if (!name || ids.length === 0) continue;
    const at = collections.findIndex((c) => nameKey(c.name) === nameKey(name));
    if (at >= 0) {
      const c = collections[at];
      const missing = ids.filter((x) => !c.ids.includes(x));
      collections[at] = { ...c, ids: [...c.ids, ...missing], updatedAt: now };
    } else {
      let id = newCollectionId(now, random);
      while (collections.some((c) => c.id === id)) id = newCollectionId(now, random);
      collections.push({ id, name, ids, createdAt: now, updatedAt: now });
    }
  }
  return touched({ status, collections }, now);
}

// ---- what the view shows ----

const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });
export const compareNames = (a: string, b: string) => collator.compare(a, b);

export const COLLECTION_SORTS = [
  { id: "updated", label: "Recently updated" },
  { id: "oldest", label: "Oldest first" },
  { id: "newest", label: "Newest first" },
  { id: "name", label: "Name A–Z" },
  { id: "nameDesc", label: "Name Z–A" },
  { id: "size", label: "Most series" },
  { id: "sizeAsc", label: "Fewest series" },
] as const;
export type CollectionSort = (typeof COLLECTION_SORTS)[number]["id"];

export function sortCollections(list: readonly Collection[], sort: CollectionSort): Collection[] {
  const indexed = list.map((c, at) => ({ c, at }));
  const by: Record<CollectionSort, (a: (typeof indexed)[0], b: (typeof indexed)[0]) => number> = {
    updated: (a, b) => changeTime(b.c) - changeTime(a.c),
    oldest: (a, b) => creationTime(a.c) - creationTime(b.c),
    newest: (a, b) => creationTime(b.c) - creationTime(a.c) || b.at - a.at,
    name: (a, b) => compareNames(a.c.name, b.c.name),
    nameDesc: (a, b) => compareNames(b.c.name, a.c.name),
    size: (a, b) => b.c.ids.length - a.c.ids.length,
    sizeAsc: (a, b) => a.c.ids.length - b.c.ids.length,
  };
  return indexed.sort((a, b) => by[sort](a, b) || a.at - b.at).map((e) => e.c);
}

export const SERIES_SORTS = [
  { id: "added", label: "Date added" },
  { id: "title", label: "Title A–Z" },
  { id: "volumes", label: "Most volumes" },
  { id: "chapters", label: "Most chapters" },
  { id: "ongoing", label: "Ongoing first" },
] as const;
export type SeriesSort = (typeof SERIES_SORTS)[number]["id"];

/** The fields of a catalogue series the lists sort and search by. */
export interface ListedSeries {
  title?: string;
  titleRomaji?: string;
  author?: string;
  altTitles?: unknown;
  vols?: unknown;
  chaps?: unknown;
  status?: unknown;
}

const count = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

/** The series in a list's own order, sorted; "added" keeps that order (a status list has none, so it sorts
 *  by title). Ties go by title. */
export function sortSeries<T extends ListedSeries>(list: readonly T[], sort: SeriesSort, ownOrder: boolean): T[] {
  if (sort === "added" && ownOrder) return [...list];
  const title = (a: T, b: T) => compareNames(a.title ?? "", b.title ?? "");
  const key: Record<SeriesSort, (a: T, b: T) => number> = {
    added: () => 0,
    title: () => 0,
    volumes: (a, b) => count(b.vols) - count(a.vols),
    chapters: (a, b) => count(b.chaps) - count(a.chaps),
    ongoing: (a, b) => Number(b.status === "Ongoing") - Number(a.status === "Ongoing"),
  };
  return [...list].sort((a, b) => key[sort](a, b) || title(a, b));
}

/** Series whose title, romaji title, author or an alternative title holds the text, ignoring case. */
export function searchSeries<T extends ListedSeries>(list: readonly T[], text: string): T[] {
  const q = text.trim().toLowerCase();
  if (!q) return [...list];
  return list.filter((s) =>
    [s.title, s.titleRomaji, s.author, ...(Array.isArray(s.altTitles) ? s.altTitles : [])].some(
      (t) => typeof t === "string" && t.toLowerCase().includes(q),
    ),
  );
}

const UNITS: [string, number][] = [
  ["y", 31_536_000],
  ["mo", 2_592_000],
  ["w", 604_800],
  ["d", 86_400],
  ["h", 3_600],
  ["m", 60],
];

/** How long ago a time was: "just now" under a minute, else the largest unit that fits. */
export function age(then: number, now: number): string {
  const s = Math.max(0, (now - then) / 1000);
  for (const [unit, size] of UNITS) if (s >= size) return `${Math.floor(s / size)}${unit} ago`;
  return "just now";
}
