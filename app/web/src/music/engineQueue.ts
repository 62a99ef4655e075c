// The music engine's library and queue: the folders and their scan, the queue with its shuffle, repeat and
// crossfade choices, and stepping to the next or previous playable item.
import type { Track } from "../api/music";
import { liesUnder, onePerPath, sortTracks } from "./library";
import { CROSSFADES, readTrack, writeFolders } from "./stored";
import { currentItem, currentKey, isYouTube, type MusicItem } from "./types";
import { MusicCore, shuffled } from "./engineCore";

export abstract class MusicQueue extends MusicCore {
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

  protected loadLocalIdle(): void {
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

  protected takeTracks(tracks: Track[]): void {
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

  protected insert(keys: string[], at: number): void {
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
  protected nextPlayable(auto: boolean): number {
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

  abstract pause(): void;
  abstract seek(seconds: number): void;
  protected abstract loadCurrent(play: boolean): void;
  protected abstract loadLocal(track: Track, play: boolean): void;
  protected abstract unloadAll(): void;
}
