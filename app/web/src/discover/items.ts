// Catalogue series as Discover reads them: every field checked once, so a wrong-typed member falls back to
// its default and an entry with a title is always listed. Later duplicates of an id are dropped.
import { titleKeyOf } from "../library/titleKey";
import { idOf, type CatalogueSeries } from "../catalog/types";

export const ADULT_LABELS = [
  "Hentai",
  "Nudity",
  "Masturbation",
  "Sex Toys",
  "Anal Sex",
  "Group Sex",
  "Exhibitionism",
  "Bondage",
  "Prostitution",
  "Sexual Violence",
  "Rape",
];
const ADULT = new Set(ADULT_LABELS.map((l) => l.toLowerCase()));
export const isAdultLabel = (label: string) => ADULT.has(label.toLowerCase());

export interface Item {
  s: CatalogueSeries;
  /** The catalogue id, or "t:" and the title key when there is none. */
  key: string;
  id: string;
  title: string;
  titleKey: string;
  /** The title without its leading marks, for ties. */
  sortTitle: string;
  romaji: string;
  alt: string[];
  author: string;
  genres: string[];
  tags: string[];
  status: string;
  description: string;
  cover: string;
  score: number;
  popularity: number;
  /** Milliseconds, or null when `addedAt` does not parse. */
  addedAt: number | null;
  vols: number;
  chaps: number;
  adult: boolean;
  verified: boolean;
  /** Title, romaji title, author, genres and alternative titles in lower case, for the search. */
  hay: string;
}

const text = (v: unknown) => (typeof v === "string" ? v : "");
const texts = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string" && x !== "") : []);
const positive = (v: unknown) => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : 0);

export function itemOf(s: CatalogueSeries): Item | null {
  const title = text(s.title).trim();
  if (!title) return null;
  const id = idOf(s);
  const genres = texts(s.genres);
  if (genres.length === 0 && text(s.genre)) genres.push(text(s.genre));
  const tags = texts(s.tags);
  const added = Date.parse(text(s.addedAt));
  const romaji = text(s.titleRomaji);
  const alt = texts(s.altTitles);
  const author = text(s.author);
  return {
    s,
    key: id || `t:${titleKeyOf(title)}`,
    id,
    title,
    titleKey: titleKeyOf(title),
    sortTitle: title.replace(/^[^\p{L}\p{N}]+/u, ""),
    romaji,
    alt,
    author,
    genres,
    tags,
    status: text(s.status),
    description: text(s.description),
    cover: text(s.coverImage),
    score: positive(s.score),
    popularity: positive(s.popularity),
    addedAt: Number.isFinite(added) ? added : null,
    vols: positive(s.vols) || (Array.isArray(s.volumePlan) ? s.volumePlan.length : 0),
    chaps: positive(s.chaps),
    adult: s.isAdult === true || [...genres, ...tags].some(isAdultLabel),
    verified: s.unverified !== true,
    hay: [title, romaji, author, ...genres, ...alt].join("\u0000").toLowerCase(),
  };
}

export function itemsOf(list: readonly CatalogueSeries[]): Item[] {
  const seen = new Set<string>();
  const out: Item[] = [];
  for (const s of list) {
    const it = itemOf(s);
    if (!it || seen.has(it.key)) continue;
    seen.add(it.key);
    out.push(it);
  }
  return out;
}

export const labelsOf = (it: Item) => [...it.genres, ...it.tags];
