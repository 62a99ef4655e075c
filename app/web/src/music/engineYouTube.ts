// The music engine's YouTube side: items played in the local player page's frame and its messages, skipping
// what cannot play, and the links, search and saved list.
import type { VideoResult } from "../api/music";
import { currentItem, isYouTube, type MusicStore, type SavedYouTubeEntry, type YouTubeItem } from "./types";
import type { PlayerMessage } from "./youtubeFrame";
import { addYouTubeLink, type AddedLink } from "./youtubeLinks";
import { PLACEHOLDER_TITLE, playerErrorText, resultItem } from "./youtube";
import { NONE_PLAYABLE, SEARCH_FAILED, SESSION_EVERY_MS, SKIP_AFTER_MS } from "./engineCore";
import { MusicPlayback } from "./enginePlayback";

export abstract class MusicYouTube extends MusicPlayback {
  // ---- YouTube playback ----

  protected cancelRetry(): void {
    if (this.ytRetry !== null) clearTimeout(this.ytRetry);
    this.ytRetry = null;
  }

  protected loadYouTube(item: YouTubeItem, play: boolean): void {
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

  protected onPlayer(m: PlayerMessage): void {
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

  protected onPlayerState(cur: YouTubeItem, state: unknown): void {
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

  protected onPlayerError(cur: YouTubeItem, code: unknown): void {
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

  protected saveEntry(entry: SavedYouTubeEntry, items: YouTubeItem[]): void {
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
}
