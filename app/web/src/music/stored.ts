// The music player's stored settings, each read with its defaults: anything damaged, foreign or missing
// gives the default of that member alone, so one bad value never loses the rest.
import { MUSIC_KEYS } from "../store/keys";
import { strings } from "../store/narrow";
import { isRecord, readFlag, readJson, writeFlag, writeJson } from "../store/storage";
import type { MusicPlaylist, Repeat, SavedYouTubeEntry, Track, YouTubeItem } from "./types";

export interface MusicPrefs {
  shuffle: boolean;
  repeat: Repeat;
  volume: number;
  crossfade: number;
  opacity: number;
}

export interface MusicSession {
  queue: string[];
  index: number;
  time: number;
}

export const CROSSFADES = [0, 3, 6, 9, 12] as const;
/** A queue longer than this is not kept across a restart. */
export const SESSION_LIMIT = 3000;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const text = (v: unknown, fallback = ""): string => (typeof v === "string" ? v : fallback);
const count = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? v : 0);

export const musicPluginOn = () => readFlag(MUSIC_KEYS.plugin, true);
export const writeMusicPlugin = (on: boolean) => writeFlag(MUSIC_KEYS.plugin, on);

export const readFolders = (): string[] => [...new Set(strings(readJson(MUSIC_KEYS.folders)))];
export const writeFolders = (folders: string[]) => writeJson(MUSIC_KEYS.folders, folders);

export function readPrefs(): MusicPrefs {
  const v = readJson(MUSIC_KEYS.prefs);
  const p = isRecord(v) ? v : {};
  const repeat: Repeat = p.repeat === "all" || p.repeat === "one" ? p.repeat : "off";
  const volume = typeof p.volume === "number" && Number.isFinite(p.volume) ? clamp(p.volume, 0, 1) : 0.8;
  const crossfade = (CROSSFADES as readonly unknown[]).includes(p.crossfade) ? (p.crossfade as number) : 6;
  const opacity = typeof p.opacity === "number" && Number.isFinite(p.opacity) ? clamp(p.opacity, 0.3, 1) : 1;
  return { shuffle: p.shuffle === true, repeat, volume, crossfade, opacity };
}

export const writePrefs = (p: MusicPrefs) => writeJson(MUSIC_KEYS.prefs, p);

export function readSession(): MusicSession {
  const v = readJson(MUSIC_KEYS.session);
  const s = isRecord(v) ? v : {};
  const queue = strings(s.queue);
  const index = Number.isInteger(s.index) && (s.index as number) >= -1 && (s.index as number) < queue.length;
  return { queue, index: index ? (s.index as number) : -1, time: Math.floor(count(s.time)) };
}

/** An over-long queue is stored as an empty record, which reads back as no session. */
export function writeSession(s: MusicSession): void {
  writeJson(
    MUSIC_KEYS.session,
    s.queue.length > SESSION_LIMIT ? {} : { queue: s.queue, index: s.index, time: Math.floor(count(s.time)) },
  );
}

/** A track record from the back end or the cache, with every member of its type; none without a path. */
export function readTrack(v: unknown): Track | null {
  if (!isRecord(v) || typeof v.path !== "string" || v.path === "") return null;
  return {
    path: v.path,
    src: text(v.src),
    art: text(v.art),
    title: text(v.title),
    artist: text(v.artist),
    album: text(v.album),
    album_artist: text(v.album_artist),
    track: count(v.track),
    disc: count(v.disc),
    duration: count(v.duration),
    mtime: count(v.mtime),
  };
}

function readYouTubeItem(key: string, v: unknown): YouTubeItem | null {
  const t = readTrack(v);
  if (!t || !isRecord(v) || typeof v.ytId !== "string" || t.path !== key || key !== `yt:${v.ytId}`) return null;
  return { ...t, src: "", source: "youtube", ytId: v.ytId };
}

function readEntry(v: unknown): SavedYouTubeEntry | null {
  if (!isRecord(v) || typeof v.key !== "string") return null;
  if (v.kind === "video") return typeof v.path === "string" ? { kind: "video", key: v.key, path: v.path } : null;
  if (v.kind !== "playlist" || typeof v.listId !== "string") return null;
  return {
    kind: "playlist",
    key: v.key,
    listId: v.listId,
    title: text(v.title, "YouTube playlist"),
    author: text(v.author),
    art: text(v.art),
    paths: strings(v.paths),
    start: typeof v.start === "string" ? v.start : null,
  };
}

export interface StoredYouTube {
  items: SavedYouTubeEntry[];
  tracks: Record<string, YouTubeItem>;
}

export function readYouTube(): StoredYouTube {
  const v = readJson(MUSIC_KEYS.youtube);
  const y = isRecord(v) ? v : {};
  const items = (Array.isArray(y.items) ? y.items : []).map(readEntry).filter((e): e is SavedYouTubeEntry => !!e);
  const tracks: Record<string, YouTubeItem> = {};
  if (isRecord(y.tracks))
    for (const [k, t] of Object.entries(y.tracks)) {
      const item = readYouTubeItem(k, t);
      if (item) tracks[k] = item;
    }
  return { items, tracks };
}

export const writeYouTube = (y: StoredYouTube) => writeJson(MUSIC_KEYS.youtube, y);

export interface StoredLists {
  favorites: string[];
  playlists: MusicPlaylist[];
}

export function readLists(): StoredLists {
  const v = readJson(MUSIC_KEYS.lists);
  const l = isRecord(v) ? v : {};
  const playlists = (Array.isArray(l.playlists) ? l.playlists : [])
    .filter((p): p is Record<string, unknown> => isRecord(p) && typeof p.id === "string")
    .map((p) => ({ id: p.id as string, name: text(p.name, "New playlist"), paths: [...new Set(strings(p.paths))] }));
  return { favorites: [...new Set(strings(l.favorites))], playlists };
}

export const writeLists = (l: StoredLists) => writeJson(MUSIC_KEYS.lists, l);
