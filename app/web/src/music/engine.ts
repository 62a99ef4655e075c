// The music player: one store of state, replaced on every change and told to its subscribers, and every
// operation the player views call. Local files play on two audio elements that crossfade; YouTube items play
// in the local player page's frame; both share one queue. The phone remote and the media keys act through
// the same operations.
import { remoteDiffers, remoteState } from "./remoteState";
import { writeMusicPlugin } from "./stored";
import { noteMusicSwitch } from "./switch";
import type { MusicItem, MusicPlaylist, SavedPlaylist } from "./types";
import { newPlaylistId, REMOTE_EVERY_MS } from "./engineCore";
import { MusicYouTube } from "./engineYouTube";

// The engine's parts: the store, its storage and the players it owns (engineCore), the library and queue
// (engineQueue), playback and local files (enginePlayback), YouTube (engineYouTube); here the favourites and
// playlists, the plugin switch, the remote and the media keys.
export { FILE_UNPLAYABLE, NONE_PLAYABLE, shuffled, type MusicDeps } from "./engineCore";

export class MusicEngine extends MusicYouTube {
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
    noteMusicSwitch(on);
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
    // The phone reads the state through the catalogue server: resent only while that runs.
    if (this.deps.desktop && this.stopResend === null)
      this.stopResend = this.deps.whileServing(() => {
        this.pushRemote(true);
        const timer = setInterval(() => this.pushRemote(true), REMOTE_EVERY_MS);
        return () => clearInterval(timer);
      });
    return () => this.stopResending();
  }

  private stopResending(): void {
    this.stopResend?.();
    this.stopResend = null;
  }

  protected pushRemote(always: boolean): void {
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
    this.stopResending();
    this.frame.dispose();
  }
}
