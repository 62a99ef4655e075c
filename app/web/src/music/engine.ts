// The music player: one store of state, replaced on every change and told to its subscribers, and every
// operation the player views call. Local files play on two audio elements that crossfade; YouTube items play
// in the local player page's frame; both share one queue. The phone remote and the media keys act through
// the same operations.
import type { OEmbedInfo, Track, VideoResult } from "../api/music";
import { AUDIO_EVENTS, AudioPair, type AudioLike } from "./audioPair";
import { liesUnder, onePerPath, sortTracks } from "./library";
import type { MediaKeys } from "./mediaKeys";
import { remoteDiffers, remoteState, type RemoteMusicState } from "./remoteState";
import {
  CROSSFADES,
  readFolders,
  readLists,
  readPrefs,
  readSession,
  readTrack,
  readYouTube,
  writeFolders,
  writeLists,
  writeMusicPlugin,
  writePrefs,
  writeSession,
  writeYouTube,
} from "./stored";
import {
  currentItem,
  currentKey,
  isYouTube,
  itemOf,
  type MusicItem,
  type MusicPlaylist,
  type MusicStore,
  type SavedPlaylist,
  type SavedYouTubeEntry,
  type YouTubeItem,
} from "./types";
import { YouTubeFrame, type PlayerMessage } from "./youtubeFrame";
import { addYouTubeLink, type AddedLink } from "./youtubeLinks";
import { PLACEHOLDER_TITLE, playerErrorText, resultItem } from "./youtube";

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
  media: MediaKeys;
  random(): number;
  now(): number;
  log(message: string): void;
}

export const FILE_UNPLAYABLE = "This file can't be played here.";
export const NONE_PLAYABLE = "None of the songs in the queue can be played here.";
const SEARCH_FAILED = "YouTube didn't answer. Check your connection and try again.";
const SESSION_EVERY_MS = 5000;
const REMOTE_EVERY_MS = 5000;
const SKIP_AFTER_MS = 2000;

const newPlaylistId = (now: number, random: () => number) =>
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

export class MusicEngine {
  private state: MusicStore;
  private subscribers = new Set<() => void>();
  private audio: AudioPair;
  private frame: YouTubeFrame;
  private pluginOn: boolean;
  private initialised = false;
  private scanAgain = false;
  /** The key whose file is loaded into the current audio element. */
  private audioKey: string | null = null;
  /** The saved position, applied once to the first item loaded. */
  private restoredTime: number | null;
  private lastSessionSave = 0;
  private ytLoaded: string | null = null;
  private ytGeneration = 0;
  private ytErrorGeneration = -1;
  private ytWantPlay = false;
  private ytRetry: ReturnType<typeof setTimeout> | null = null;
  private lastRemote: RemoteMusicState | null = null;
  private remoteTimer: ReturnType<typeof setInterval> | null = null;

  constructor(
    private deps: MusicDeps,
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

  private set(patch: Partial<MusicStore>): void {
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

  private savePrefs(): void {
    const { shuffle, repeat, volume, crossfade, opacity } = this.state;
    writePrefs({ shuffle, repeat, volume, crossfade, opacity });
  }

  private saveSession(): void {
    const { queue, index, time } = this.state;
    this.lastSessionSave = this.deps.now();
    writeSession({ queue, index, time });
  }

  private saveYouTube(): void {
    writeYouTube({ items: this.state.ytSaved, tracks: { ...this.state.yt } });
  }

  private saveLists(): void {
    writeLists({ favorites: this.state.favorites, playlists: this.state.playlists });
  }

  // ---- the library ----

  /** Once per run while the plugin is on: the cached library at once, then a scan. */
  async init(): Promise<void> {
    if (this.initialised || !this.pluginOn) return;
    this.initialised = true;
    if (this.state.folders.length === 0) {
      this.set({ loaded: true });
      return;
    }
    this.deps.setRoots(this.state.folders).catch(() => {});
    let cached: unknown = null;
    try {
      cached = await this.deps.cacheGet();
    } catch {
      /* no cache: the scan fills the list */
    }
    if (Array.isArray(cached)) {
      this.takeTracks(cached.map(readTrack).filter((t): t is Track => !!t));
      this.loadLocalIdle();
    }
    await this.scan();
    if (this.audioKey === null) this.loadLocalIdle();
  }

  private loadLocalIdle(): void {
    const cur = currentItem(this.state);
    if (cur && !isYouTube(cur) && this.audioKey !== cur.path) this.loadLocal(cur, false);
  }

  async scan(): Promise<void> {
    if (this.state.scanning) {
      this.scanAgain = true;
      return;
    }
    this.set({ scanning: true });
    try {
      do {
        this.scanAgain = false;
        const folders = this.state.folders;
        try {
          await this.deps.setRoots(folders).catch(() => {});
          const found = await this.deps.scan(folders);
          const list = sortTracks(onePerPath((Array.isArray(found) ? found : []).map(readTrack).filter((t) => !!t)));
          this.takeTracks(list);
          this.deps.cachePut(list).catch(() => {});
        } catch (e) {
          this.deps.log(`music scan failed: ${String(e)}`);
        }
      } while (this.scanAgain);
    } finally {
      this.set({ scanning: false });
    }
  }

  private takeTracks(tracks: Track[]): void {
    const byPath = new Map(tracks.map((t) => [t.path, t]));
    const known = (k: string) => byPath.has(k) || k in this.state.yt;
    const prev = currentKey(this.state);
    const queue = this.state.queue.filter(known);
    const original = this.state.original?.filter(known) ?? null;
    const index = prev === undefined ? -1 : queue.indexOf(prev);
    this.set({ tracks, byPath, queue, original, index, loaded: true });
  }

  async addFolders(): Promise<number> {
    const chosen = await this.deps.chooseFolders();
    const fresh = chosen.filter((f, i) => f && !this.state.folders.includes(f) && chosen.indexOf(f) === i);
    if (fresh.length === 0) return 0;
    const folders = [...this.state.folders, ...fresh];
    writeFolders(folders);
    this.set({ folders });
    void this.scan();
    return fresh.length;
  }

  removeFolder(folder: string): void {
    const folders = this.state.folders.filter((f) => f !== folder);
    writeFolders(folders);
    this.set({ folders });
    const cur = currentItem(this.state);
    if (cur && !isYouTube(cur) && !folders.some((f) => liesUnder(cur.path, f))) {
      this.pause();
      this.set({ queue: [], original: null, index: -1 });
      this.unloadAll();
      this.saveSession();
    }
    void this.scan();
  }

  // ---- the queue ----

  /** Plays a list (keys, or items such as search results) from a position. */
  playList(list: readonly (string | MusicItem)[], from = 0): void {
    if (list.length === 0) return;
    const keys = this.learn(list);
    const p = Math.min(Math.max(0, Math.trunc(from) || 0), keys.length - 1);
    if (this.state.shuffle) {
      const rest = keys.filter((_, i) => i !== p);
      this.set({ queue: [keys[p], ...shuffled(rest, this.deps.random)], original: keys, index: 0 });
    } else this.set({ queue: keys, original: null, index: p });
    this.loadCurrent(true);
  }

  playAt(i: number): void {
    if (!Number.isInteger(i) || i < 0 || i >= this.state.queue.length) return;
    this.set({ index: i });
    this.loadCurrent(true);
  }

  playNext(list: readonly (string | MusicItem)[]): void {
    this.insert(this.learn(list), this.state.index + 1);
  }

  addToQueue(list: readonly (string | MusicItem)[]): void {
    this.insert(this.learn(list), this.state.queue.length);
  }

  private insert(keys: string[], at: number): void {
    if (keys.length === 0) return;
    const wasNone = currentItem(this.state) === undefined;
    const queue = [...this.state.queue];
    queue.splice(at, 0, ...keys);
    const original = this.state.original ? [...this.state.original, ...keys] : null;
    const index = wasNone ? at : this.state.index;
    this.set({ queue, original, index });
    this.saveSession();
    if (wasNone) this.loadCurrent(true);
  }

  removeAt(i: number): void {
    const { queue, index, original } = this.state;
    if (!Number.isInteger(i) || i < 0 || i >= queue.length || i === index) return;
    const key = queue[i];
    let kept = original;
    if (original) {
      const at = original.indexOf(key);
      kept = at < 0 ? original : original.filter((_, j) => j !== at);
    }
    this.set({ queue: queue.filter((_, j) => j !== i), original: kept, index: i < index ? index - 1 : index });
    this.saveSession();
  }

  toggleShuffle(): void {
    const { queue, index, shuffle, original } = this.state;
    if (!shuffle) {
      const cur = index >= 0 ? queue[index] : undefined;
      const rest = queue.filter((_, i) => i !== index);
      const mixed = shuffled(rest, this.deps.random);
      this.set({
        shuffle: true,
        original: queue,
        queue: cur === undefined ? mixed : [cur, ...mixed],
        index: cur === undefined ? -1 : 0,
      });
    } else {
      const cur = index >= 0 ? queue[index] : undefined;
      const back = original ?? queue;
      this.set({ shuffle: false, original: null, queue: back, index: cur === undefined ? -1 : back.indexOf(cur) });
    }
    this.savePrefs();
    this.saveSession();
  }

  cycleRepeat(): void {
    const next = { off: "all", all: "one", one: "off" } as const;
    this.set({ repeat: next[this.state.repeat] });
    this.savePrefs();
  }

  cycleCrossfade(): void {
    const i = CROSSFADES.indexOf(this.state.crossfade as (typeof CROSSFADES)[number]);
    this.set({ crossfade: CROSSFADES[(i + 1) % CROSSFADES.length] });
    this.savePrefs();
  }

  /** The next position to play whose item is not unavailable; automatic steps go round only with repeat all. */
  private nextPlayable(auto: boolean): number {
    const { queue, index, repeat, unavailable } = this.state;
    const n = queue.length;
    for (let k = 1; k <= n; k++) {
      let j = index + k;
      if (j >= n) {
        if (auto && repeat !== "all") return -1;
        j -= n;
      }
      if (!(queue[j] in unavailable)) return j;
    }
    return -1;
  }

  next(auto = false): void {
    const n = this.state.queue.length;
    if (n === 0) return;
    const j = this.nextPlayable(auto);
    if (j >= 0) this.playAt(j);
    else if (auto) {
      this.pause();
      this.set({ index: 0 });
      this.loadCurrent(false);
    } else this.playAt((this.state.index + 1) % n);
  }

  previous(): void {
    if (this.state.time > 3 || this.state.index <= 0) this.seek(0);
    else this.playAt(this.state.index - 1);
  }

  // ---- playback ----

  play(): void {
    const cur = currentItem(this.state);
    if (cur && isYouTube(cur)) {
      if (this.ytLoaded === cur.ytId) {
        this.ytWantPlay = true;
        this.frame.post({ cmd: "play" });
      } else this.loadYouTube(cur, true);
    } else if (cur) {
      if (this.audioKey !== cur.path) this.loadLocal(cur, true);
      else this.startAudio(this.audio.cur);
    } else if (this.state.tracks.length > 0) this.playList(this.state.tracks.map((t) => t.path));
  }

  pause(): void {
    this.audio.endFade();
    this.cancelRetry();
    this.audio.cur.pause();
    if (isYouTube(currentItem(this.state))) {
      this.ytWantPlay = false;
      this.frame.post({ cmd: "pause" });
    }
    if (this.state.playing || this.state.buffering) this.set({ playing: false, buffering: false });
  }

  toggle(): void {
    if (this.state.playing) this.pause();
    else this.play();
  }

  seek(seconds: number): void {
    if (typeof seconds !== "number" || !Number.isFinite(seconds)) return;
    if (isYouTube(currentItem(this.state))) {
      const t = Math.max(0, seconds);
      this.frame.post({ cmd: "seek", t });
      this.set({ time: t });
      return;
    }
    this.audio.endFade();
    const el = this.audio.cur;
    const length = this.state.duration > 0 ? this.state.duration : Number.isFinite(el.duration) ? el.duration : 0;
    const t = Math.max(0, length > 0 ? Math.min(seconds, length) : seconds);
    if (this.audio.hasSource(el)) el.currentTime = t;
    this.set({ time: t });
  }

  setVolume(v: number): void {
    if (typeof v !== "number" || !Number.isFinite(v)) return;
    const volume = Math.min(1, Math.max(0, v));
    this.set({ volume, muted: false });
    this.audio.applyVolume();
    this.audio.setMuted(false);
    if (this.state.ytOn) {
      this.frame.post({ cmd: "volume", v: volume });
      this.frame.post({ cmd: "mute", on: false });
    }
    this.savePrefs();
  }

  toggleMute(): void {
    const muted = !this.state.muted;
    this.audio.setMuted(muted);
    if (this.state.ytOn) this.frame.post({ cmd: "mute", on: muted });
    this.set({ muted });
  }

  setOpacity(v: number): void {
    if (typeof v !== "number" || !Number.isFinite(v)) return;
    this.set({ opacity: Math.min(1, Math.max(0.3, v)) });
    this.savePrefs();
  }

  private loadCurrent(play: boolean): void {
    const cur = currentItem(this.state);
    if (!cur) {
      this.unloadAll();
      return;
    }
    if (isYouTube(cur)) this.loadYouTube(cur, play);
    else this.loadLocal(cur, play);
  }

  private unloadAll(): void {
    this.audio.endFade();
    this.audio.unload(this.audio.cur);
    this.audioKey = null;
    this.stopYouTube();
    this.set({ time: 0, duration: 0, playing: false, buffering: false });
    this.deps.media.setItem(null);
  }

  private stopYouTube(): void {
    if (this.state.ytOn) {
      this.frame.post({ cmd: "stop" });
      this.set({ ytOn: false });
    }
    this.ytLoaded = null;
  }

  private startAudio(el: AudioLike): void {
    el.play().catch(() => {
      if (el === this.audio.cur) this.set({ buffering: false });
    });
  }

  private loadLocal(track: Track, play: boolean): void {
    this.audio.endFade();
    this.cancelRetry();
    this.stopYouTube();
    const el = this.audio.cur;
    this.audioKey = track.path;
    this.set({ time: 0, duration: track.duration, error: "", buffering: play, playing: false });
    this.audio.setSource(el, this.deps.audioSrc(track.src), play ? () => this.startAudio(el) : undefined);
    this.deps.media.setItem(track);
    this.saveSession();
  }

  private onAudio(el: AudioLike, type: string): void {
    if (el !== this.audio.cur || isYouTube(currentItem(this.state))) return;
    switch (type) {
      case "play":
        this.set({ playing: true, error: "" });
        break;
      case "pause":
        this.set({ playing: false });
        break;
      case "waiting":
        this.set({ buffering: true });
        break;
      case "playing":
        this.set({ buffering: false });
        break;
      case "loadedmetadata": {
        const length = Number.isFinite(el.duration) && el.duration > 0 ? el.duration : this.state.duration;
        if (this.restoredTime !== null) {
          if (length > 0 && this.restoredTime < length) el.currentTime = this.restoredTime;
          this.restoredTime = null;
        }
        this.set({ duration: length });
        break;
      }
      case "timeupdate":
        this.set({ time: el.currentTime });
        if (this.deps.now() - this.lastSessionSave >= SESSION_EVERY_MS) this.saveSession();
        this.deps.media.setPosition(el.currentTime, this.state.duration);
        this.crossfadeCheck();
        break;
      case "ended":
        if (this.state.repeat === "one") {
          el.currentTime = 0;
          this.startAudio(el);
        } else this.next(true);
        break;
      case "error":
        if (!this.audio.hasSource(el)) return;
        el.pause();
        this.set({ playing: false, buffering: false, error: FILE_UNPLAYABLE });
        break;
    }
  }

  private crossfadeCheck(): void {
    const { crossfade, playing, duration, time, repeat, index, queue } = this.state;
    if (this.audio.fading || crossfade === 0 || !playing || !(duration > 0)) return;
    const fadeLength = Math.min(crossfade, duration / 3);
    const left = duration - time;
    if (left > fadeLength || repeat === "one") return;
    let j = index + 1;
    if (j >= queue.length) {
      if (repeat !== "all") return;
      j = 0;
    }
    const next = itemOf(this.state, queue[j]);
    if (!next || isYouTube(next)) return;
    const el = this.audio.crossTo(left * 1000);
    el.muted = this.state.muted;
    this.audioKey = next.path;
    this.audio.setSource(el, this.deps.audioSrc(next.src), () => this.startAudio(el));
    this.set({ index: j, time: 0, duration: next.duration, error: "" });
    this.deps.media.setItem(next);
    this.saveSession();
  }

  // ---- YouTube playback ----

  private cancelRetry(): void {
    if (this.ytRetry !== null) clearTimeout(this.ytRetry);
    this.ytRetry = null;
  }

  private loadYouTube(item: YouTubeItem, play: boolean): void {
    this.audio.endFade();
    this.cancelRetry();
    this.audio.unload(this.audio.cur);
    this.audioKey = null;
    this.ytLoaded = item.ytId;
    const generation = ++this.ytGeneration;
    this.ytWantPlay = play;
    const start = this.restoredTime ?? 0;
    this.restoredTime = null;
    this.set({ time: start, duration: item.duration, error: "", buffering: play, playing: false });
    this.deps.media.setItem(item);
    this.saveSession();
    this.frame.ensure().then(
      () => {
        if (generation !== this.ytGeneration) return;
        this.frame.post({ cmd: "load", id: item.ytId, autoplay: play, start });
        this.frame.post({ cmd: "volume", v: this.state.volume });
        this.frame.post({ cmd: "mute", on: this.state.muted });
        this.set({ ytOn: true });
      },
      (e: Error) => {
        if (generation !== this.ytGeneration) return;
        this.ytLoaded = null;
        this.set({ error: e.message, buffering: false });
      },
    );
  }

  private onPlayer(m: PlayerMessage): void {
    const cur = currentItem(this.state);
    if (!isYouTube(cur)) return;
    switch (m.type) {
      case "state":
        return this.onPlayerState(cur, m.state);
      case "time": {
        const t = Number(m.t);
        const d = Number(m.d);
        const patch: Partial<MusicStore> = {};
        if (Number.isFinite(t) && t >= 0) patch.time = t;
        if (Number.isFinite(d) && d > 0) patch.duration = d;
        this.set(patch);
        if (this.deps.now() - this.lastSessionSave >= SESSION_EVERY_MS) this.saveSession();
        this.deps.media.setPosition(this.state.time, this.state.duration);
        return;
      }
      case "meta": {
        const title = typeof m.title === "string" ? m.title : "";
        if (m.id !== cur.ytId || !title || cur.title !== PLACEHOLDER_TITLE) return;
        const artist = typeof m.author === "string" && m.author ? m.author : cur.artist;
        const item = { ...cur, title, artist };
        this.set({ yt: { ...this.state.yt, [cur.path]: item } });
        this.saveYouTube();
        this.deps.media.setItem(item);
        return;
      }
      case "error":
        return this.onPlayerError(cur, m.code);
    }
  }

  private onPlayerState(cur: YouTubeItem, state: unknown): void {
    if (state === 1) {
      const { [cur.path]: _, ...unavailable } = this.state.unavailable;
      this.set({ unavailable, playing: true, buffering: false, error: "" });
    } else if (state === 2 || state === 5) this.set({ playing: false, buffering: false });
    else if (state === 3) this.set({ buffering: true });
    else if (state === 0) {
      if (this.state.repeat === "one") {
        this.frame.post({ cmd: "seek", t: 0 });
        this.frame.post({ cmd: "play" });
      } else this.next(true);
    }
  }

  private onPlayerError(cur: YouTubeItem, code: unknown): void {
    if (this.ytErrorGeneration === this.ytGeneration) return;
    this.ytErrorGeneration = this.ytGeneration;
    const message = playerErrorText(code);
    this.ytLoaded = null;
    const unavailable = { ...this.state.unavailable, [cur.path]: message };
    this.set({ playing: false, buffering: false, error: message, unavailable });
    if (!this.ytWantPlay) return;
    const j = this.state.repeat === "one" ? -1 : this.nextPlayable(true);
    if (j < 0) {
      this.frame.post({ cmd: "stop" });
      const { queue } = this.state;
      const allFailed = queue.length > 1 && queue.every((k) => k in unavailable);
      this.set({ ytOn: false, error: allFailed ? NONE_PLAYABLE : message });
      return;
    }
    const generation = this.ytGeneration;
    this.ytRetry = setTimeout(() => {
      this.ytRetry = null;
      if (generation === this.ytGeneration) this.playAt(j);
    }, SKIP_AFTER_MS);
  }

  // ---- YouTube links, search and the saved list ----

  /** Adds known YouTube items for any given as objects; answers the keys. */
  private learn(list: readonly (string | MusicItem)[]): string[] {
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

  private saveEntry(entry: SavedYouTubeEntry, items: YouTubeItem[]): void {
    const yt = { ...this.state.yt };
    for (const i of items) yt[i.path] = i;
    this.set({ yt, ytSaved: [entry, ...this.state.ytSaved.filter((e) => e.key !== entry.key)] });
    this.saveYouTube();
  }

  /** Adds a pasted link to the saved list; fails with the sentence to show. */
  async addLink(text: string): Promise<AddedLink> {
    const added = await addYouTubeLink(text, {
      oembed: this.deps.oembed,
      expand: (list) => this.frame.expand(list),
    });
    this.saveEntry(added.entry, added.items);
    return added;
  }

  async search(query: string): Promise<YouTubeItem[]> {
    let found: VideoResult[];
    try {
      found = await this.deps.search(query);
    } catch {
      throw new Error(SEARCH_FAILED);
    }
    return (Array.isArray(found) ? found : []).map(resultItem);
  }

  playSearchResult(item: YouTubeItem): void {
    this.saveEntry({ kind: "video", key: item.path, path: item.path }, [item]);
    if (currentItem(this.state) === undefined) this.playList([item.path]);
    else {
      this.playNext([item.path]);
      this.playAt(this.state.index + 1);
    }
  }

  /** The keys a saved entry plays, and the position to start from. */
  entryKeys(entry: SavedYouTubeEntry): { keys: string[]; from: number } {
    if (entry.kind === "video") return { keys: [entry.path], from: 0 };
    const keys = entry.paths.filter((k) => k in this.state.yt);
    const from = entry.start ? Math.max(0, keys.indexOf(entry.start)) : 0;
    return { keys, from };
  }

  playSaved(entry: SavedYouTubeEntry): void {
    const { keys, from } = this.entryKeys(entry);
    this.playList(keys, from);
  }

  removeSaved(key: string): void {
    const ytSaved = this.state.ytSaved.filter((e) => e.key !== key);
    const used = new Set<string>([...this.state.queue, ...this.state.favorites]);
    for (const p of this.state.playlists) for (const k of p.paths) used.add(k);
    for (const e of ytSaved) for (const k of e.kind === "video" ? [e.path] : e.paths) used.add(k);
    const yt: Record<string, YouTubeItem> = {};
    for (const [k, item] of Object.entries(this.state.yt)) if (used.has(k)) yt[k] = item;
    this.set({ ytSaved, yt });
    this.saveYouTube();
  }

  // ---- favourites and playlists ----

  toggleFavorite(x: string | MusicItem): void {
    const [key] = this.learn([x]);
    const has = this.state.favorites.includes(key);
    this.set({ favorites: has ? this.state.favorites.filter((k) => k !== key) : [key, ...this.state.favorites] });
    this.saveLists();
  }

  createPlaylist(name: string, items: readonly (string | MusicItem)[] = []): MusicPlaylist {
    const paths = [...new Set(this.learn(items))];
    const p: MusicPlaylist = {
      id: newPlaylistId(this.deps.now(), this.deps.random),
      name: name.trim() || "New playlist",
      paths,
    };
    this.set({ playlists: [...this.state.playlists, p] });
    this.saveLists();
    return p;
  }

  renamePlaylist(id: string, name: string): void {
    const n = name.trim();
    if (!n) return;
    this.set({ playlists: this.state.playlists.map((p) => (p.id === id ? { ...p, name: n } : p)) });
    this.saveLists();
  }

  deletePlaylist(id: string): void {
    this.set({ playlists: this.state.playlists.filter((p) => p.id !== id) });
    this.saveLists();
  }

  /** Answers how many were added (keys already in it are skipped). */
  addToPlaylist(id: string, items: readonly (string | MusicItem)[]): number {
    const keys = this.learn(items);
    let added = 0;
    const playlists = this.state.playlists.map((p) => {
      if (p.id !== id) return p;
      const fresh = [...new Set(keys)].filter((k) => !p.paths.includes(k));
      added = fresh.length;
      return { ...p, paths: [...p.paths, ...fresh] };
    });
    this.set({ playlists });
    this.saveLists();
    return added;
  }

  removeFromPlaylist(id: string, key: string): void {
    this.set({
      playlists: this.state.playlists.map((p) => (p.id === id ? { ...p, paths: p.paths.filter((k) => k !== key) } : p)),
    });
    this.saveLists();
  }

  // ---- the plugin switch, the remote and the media keys ----

  setPluginOn(on: boolean): void {
    writeMusicPlugin(on);
    this.pluginOn = on;
    if (!on) this.pause();
    for (const fn of [...this.subscribers]) fn();
    this.pushRemote(true);
    if (on) void this.init();
  }

  /** Starts the remote's resend and the media keys; answers the function that stops the resend. */
  attach(): () => void {
    this.deps.media.install({
      play: () => this.play(),
      pause: () => this.pause(),
      next: () => this.next(),
      previous: () => this.previous(),
      seek: (t) => this.seek(t),
    });
    if (this.deps.desktop && this.remoteTimer === null)
      this.remoteTimer = setInterval(() => this.pushRemote(true), REMOTE_EVERY_MS);
    this.pushRemote(true);
    return () => {
      if (this.remoteTimer !== null) clearInterval(this.remoteTimer);
      this.remoteTimer = null;
    };
  }

  private pushRemote(always: boolean): void {
    if (!this.deps.desktop) return;
    const next = this.pluginOn ? remoteState(this.state, this.deps.now()) : null;
    if (!always && !remoteDiffers(this.lastRemote, next)) return;
    this.lastRemote = next;
    this.deps.sendRemote(next);
  }

  /** A phone's command; ignored while the plugin is off. */
  remoteCommand(cmd: { action?: unknown; value?: unknown }): void {
    if (!this.pluginOn || !cmd || typeof cmd !== "object") return;
    const number = (v: unknown) => (typeof v === "number" ? v : typeof v === "string" && v.trim() ? Number(v) : NaN);
    switch (cmd.action) {
      case "play":
        this.play();
        break;
      case "pause":
        this.pause();
        break;
      case "toggle":
        this.toggle();
        break;
      case "next":
        this.next();
        break;
      case "prev":
        this.previous();
        break;
      case "mute":
        this.toggleMute();
        break;
      case "shuffle":
        this.toggleShuffle();
        break;
      case "repeat":
        this.cycleRepeat();
        break;
      case "volume":
        this.setVolume(number(cmd.value));
        break;
      case "seek":
        this.seek(number(cmd.value));
        break;
    }
    this.pushRemote(true);
  }

  /** The saved entry of a playlist, for the views' rows. */
  savedPlaylist(key: string): SavedPlaylist | undefined {
    return this.state.ytSaved.find((e): e is SavedPlaylist => e.kind === "playlist" && e.key === key);
  }

  dispose(): void {
    this.audio.endFade();
    this.cancelRetry();
    for (const el of this.audio.elements) el.pause();
    if (this.remoteTimer !== null) clearInterval(this.remoteTimer);
    this.remoteTimer = null;
    this.frame.dispose();
  }
}
