// The music player's records: playable items, the saved videos and playlists, and the one store of state.
import type { Track } from "../api/music";

export type { Track };

export type Repeat = "off" | "all" | "one";

/** A YouTube video as a queue item: a track's members with `source` and the video id. */
export interface YouTubeItem extends Track {
  source: "youtube";
  ytId: string;
}

/** Anything the queue, the favourites and the playlists hold, found by its key (`path`). */
export type MusicItem = Track | YouTubeItem;

export const isYouTube = (item: MusicItem | null | undefined): item is YouTubeItem =>
  !!item && (item as YouTubeItem).source === "youtube";

export interface SavedVideo {
  kind: "video";
  key: string;
  path: string;
}

export interface SavedPlaylist {
  kind: "playlist";
  /** "ytl:" + the playlist id. */
  key: string;
  listId: string;
  title: string;
  author: string;
  art: string;
  /** Item keys of its playable videos, in playlist order. */
  paths: string[];
  /** The key of the video the pasted link named, when it is in the playlist. */
  start: string | null;
}

export type SavedYouTubeEntry = SavedVideo | SavedPlaylist;

export interface MusicPlaylist {
  id: string;
  name: string;
  paths: string[];
}

export interface MusicStore {
  folders: string[];
  /** Local tracks, sorted. */
  tracks: Track[];
  byPath: ReadonlyMap<string, Track>;
  /** Known YouTube items by key. */
  yt: Readonly<Record<string, YouTubeItem>>;
  ytSaved: SavedYouTubeEntry[];
  /** The YouTube player drives playback. */
  ytOn: boolean;
  /** Item key → the error text of a YouTube item that failed, until it plays once. */
  unavailable: Readonly<Record<string, string>>;
  favorites: string[];
  playlists: MusicPlaylist[];
  loaded: boolean;
  scanning: boolean;
  queue: string[];
  /** The queue in its unshuffled order while shuffle is on. */
  original: string[] | null;
  index: number;
  playing: boolean;
  buffering: boolean;
  shuffle: boolean;
  repeat: Repeat;
  volume: number;
  crossfade: number;
  opacity: number;
  muted: boolean;
  time: number;
  duration: number;
  error: string;
}

/** The item a key names: a local track first, then a known YouTube item. */
export const itemOf = (s: MusicStore, key: string | undefined): MusicItem | undefined =>
  key === undefined ? undefined : (s.byPath.get(key) ?? s.yt[key]);

export const currentKey = (s: MusicStore): string | undefined => (s.index >= 0 ? s.queue[s.index] : undefined);
export const currentItem = (s: MusicStore): MusicItem | undefined => itemOf(s, currentKey(s));

/** The items of a list of keys that are still known, in order. */
export const itemsOf = (s: MusicStore, keys: readonly string[]): MusicItem[] =>
  keys.map((k) => itemOf(s, k)).filter((x): x is MusicItem => !!x);

/** Nothing is set up: no folders and no saved videos. */
export const nothingSetUp = (s: MusicStore) => s.folders.length === 0 && s.ytSaved.length === 0;
