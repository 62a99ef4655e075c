// The music engine's core: its store of state, replaced on every change and told to its subscribers, the two
// audio elements and the YouTube frame it plays on, and what it keeps in storage.
import type { OEmbedInfo, Track, VideoResult } from "../api/music";
import { AUDIO_EVENTS, AudioPair, type AudioLike } from "./audioPair";
import type { MediaKeys } from "./mediaKeys";
import type { RemoteMusicState } from "./remoteState";
import {
  readFolders,
  readLists,
  readPrefs,
  readSession,
  readYouTube,
  writeLists,
  writePrefs,
  writeSession,
  writeYouTube,
} from "./stored";
import { isYouTube, type MusicItem, type MusicStore, type YouTubeItem } from "./types";
import { YouTubeFrame, type PlayerMessage } from "./youtubeFrame";

export interface MusicDeps {
  desktop: boolean;
  setRoots(roots: string[]): Promise<unknown>;
  scan(roots: string[]): Promise<Track[]>;
  search(query: string): Promise<VideoResult[]>;
  oembed(url: string): Promise<OEmbedInfo>;
  embedUrl(): Promise<string>;
  chooseFolders(): Promise<string[]>;
  cacheGet(): Promise<unknown>;
  cachePut(tracks: Track[]): Promise<void>;
  /** Where an audio element loads a track's `src` from. */
  audioSrc(url: string): string | Promise<string>;
  createAudio(): AudioLike;
  sendRemote(state: RemoteMusicState | null): void;
  /** Runs `start` while the phone can read what is sent (the catalogue server runs); answers its stop. */
  whileServing(start: () => () => void): () => void;
  media: MediaKeys;
  random(): number;
  now(): number;
  log(message: string): void;
}

export const FILE_UNPLAYABLE = "This file can't be played here.";
export const NONE_PLAYABLE = "None of the songs in the queue can be played here.";
export const SEARCH_FAILED = "YouTube didn't answer. Check your connection and try again.";
export const SESSION_EVERY_MS = 5000;
export const REMOTE_EVERY_MS = 5000;
export const SKIP_AFTER_MS = 2000;

export const newPlaylistId = (now: number, random: () => number) =>
  "pl" + now.toString(36) + Array.from({ length: 4 }, () => Math.floor(random() * 36).toString(36)).join("");

/** A uniform Fisher-Yates shuffle into a new list. */
export function shuffled<T>(list: readonly T[], random: () => number): T[] {
  const out = [...list];
  for (let i = out.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

export abstract class MusicCore {
  protected state: MusicStore;
  protected subscribers = new Set<() => void>();
  protected audio: AudioPair;
  protected frame: YouTubeFrame;
  protected pluginOn: boolean;
  protected initialised = false;
  protected scanAgain = false;
  /** The key whose file is loaded into the current audio element. */
  protected audioKey: string | null = null;
  /** The saved position, applied once to the first item loaded. */
  protected restoredTime: number | null;
  protected lastSessionSave = 0;
  protected ytLoaded: string | null = null;
  protected ytGeneration = 0;
  protected ytErrorGeneration = -1;
  protected ytWantPlay = false;
  protected ytRetry: ReturnType<typeof setTimeout> | null = null;
  protected lastRemote: RemoteMusicState | null = null;
  protected stopResend: (() => void) | null = null;

  constructor(
    protected deps: MusicDeps,
    pluginOn: boolean,
  ) {
    const prefs = readPrefs();
    const session = readSession();
    const yt = readYouTube();
    const lists = readLists();
    this.pluginOn = pluginOn;
    this.restoredTime = session.index >= 0 && session.time > 0 ? session.time : null;
    this.state = {
      folders: readFolders(),
      tracks: [],
      byPath: new Map(),
      yt: yt.tracks,
      ytSaved: yt.items,
      ytOn: false,
      unavailable: {},
      favorites: lists.favorites,
      playlists: lists.playlists,
      loaded: false,
      scanning: false,
      queue: session.queue,
      original: null,
      index: session.index,
      playing: false,
      buffering: false,
      ...prefs,
      muted: false,
      time: 0,
      duration: 0,
      error: "",
    };
    this.audio = new AudioPair(
      () => deps.createAudio(),
      () => this.state.volume,
      () => deps.now(),
    );
    this.audio.applyVolume();
    for (const el of this.audio.elements)
      for (const type of AUDIO_EVENTS) el.addEventListener(type, () => this.onAudio(el, type));
    this.frame = new YouTubeFrame({ embedUrl: deps.embedUrl, onMessage: (m) => this.onPlayer(m) });
  }

  // ---- the store ----

  getState = (): MusicStore => this.state;

  subscribe = (fn: () => void): (() => void) => {
    this.subscribers.add(fn);
    return () => void this.subscribers.delete(fn);
  };

  protected set(patch: Partial<MusicStore>): void {
    this.state = { ...this.state, ...patch };
    for (const fn of [...this.subscribers]) fn();
    this.pushRemote(false);
  }

  get on(): boolean {
    return this.pluginOn;
  }

  /** The hidden frame container, for the video placement; null until YouTube is first used. */
  get videoContainer(): HTMLDivElement | null {
    return this.frame.container;
  }

  onVideoContainer(fn: () => void): () => void {
    return this.frame.onContainer(fn);
  }

  protected savePrefs(): void {
    const { shuffle, repeat, volume, crossfade, opacity } = this.state;
    writePrefs({ shuffle, repeat, volume, crossfade, opacity });
  }

  protected saveSession(): void {
    const { queue, index, time } = this.state;
    this.lastSessionSave = this.deps.now();
    writeSession({ queue, index, time });
  }

  protected saveYouTube(): void {
    writeYouTube({ items: this.state.ytSaved, tracks: { ...this.state.yt } });
  }

  protected saveLists(): void {
    writeLists({ favorites: this.state.favorites, playlists: this.state.playlists });
  }

  // ---- YouTube items known to the store ----

  /** Adds known YouTube items for any given as objects; answers the keys. */
  protected learn(list: readonly (string | MusicItem)[]): string[] {
    const fresh: Record<string, YouTubeItem> = {};
    const keys = list.map((x) => {
      if (typeof x === "string") return x;
      if (isYouTube(x) && !(x.path in this.state.yt)) fresh[x.path] = x;
      return x.path;
    });
    if (Object.keys(fresh).length > 0) {
      this.set({ yt: { ...this.state.yt, ...fresh } });
      this.saveYouTube();
    }
    return keys;
  }

  protected abstract onAudio(el: AudioLike, type: string): void;
  protected abstract onPlayer(m: PlayerMessage): void;
  /** Sends the phone remote the state when it changed (or always). */
  protected abstract pushRemote(always: boolean): void;
}
