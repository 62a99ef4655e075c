// The music engine's playback: play, pause, seek and volume over whichever item is current, and local files
// on the two audio elements with their events and the crossfade into the next one.
import type { Track } from "../api/music";
import type { AudioLike } from "./audioPair";
import { currentItem, isYouTube, itemOf, type YouTubeItem } from "./types";
import { FILE_UNPLAYABLE, SESSION_EVERY_MS } from "./engineCore";
import { MusicQueue } from "./engineQueue";

export abstract class MusicPlayback extends MusicQueue {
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

  protected loadCurrent(play: boolean): void {
    const cur = currentItem(this.state);
    if (!cur) {
      this.unloadAll();
      return;
    }
    if (isYouTube(cur)) this.loadYouTube(cur, play);
    else this.loadLocal(cur, play);
  }

  protected unloadAll(): void {
    this.audio.endFade();
    this.audio.unload(this.audio.cur);
    this.audioKey = null;
    this.stopYouTube();
    this.set({ time: 0, duration: 0, playing: false, buffering: false });
    this.deps.media.setItem(null);
  }

  protected stopYouTube(): void {
    if (this.state.ytOn) {
      this.frame.post({ cmd: "stop" });
      this.set({ ytOn: false });
    }
    this.ytLoaded = null;
  }

  protected startAudio(el: AudioLike): void {
    el.play().catch(() => {
      if (el === this.audio.cur) this.set({ buffering: false });
    });
  }

  protected loadLocal(track: Track, play: boolean): void {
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

  protected onAudio(el: AudioLike, type: string): void {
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

  protected crossfadeCheck(): void {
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

  protected abstract loadYouTube(item: YouTubeItem, play: boolean): void;
  protected abstract cancelRetry(): void;
}
