// The two audio elements local playback swaps between, and the equal-power fade from one into the other.

/** What the player needs of an audio element (tests hand in a fake). */
export interface AudioLike {
  src: string;
  currentTime: number;
  duration: number;
  volume: number;
  muted: boolean;
  preload: string;
  play(): Promise<void>;
  pause(): void;
  load(): void;
  removeAttribute(name: string): void;
  addEventListener(type: string, listener: () => void): void;
}

export const AUDIO_EVENTS = ["play", "pause", "waiting", "playing", "loadedmetadata", "timeupdate", "ended", "error"];

const TICK_MS = 40;
const MIN_FADE_MS = 500;

export class AudioPair {
  readonly elements: [AudioLike, AudioLike];
  private current = 0;
  /** Whether each element has a source set now. */
  private loaded = [false, false];
  private fade: { timer: ReturnType<typeof setInterval>; old: AudioLike } | null = null;
  /** Bumped on every source change, so a late answer of the address converter is dropped. */
  private loads = [0, 0];

  constructor(
    create: () => AudioLike,
    private volume: () => number,
    private now: () => number,
  ) {
    this.elements = [create(), create()];
    for (const el of this.elements) el.preload = "auto";
  }

  get cur(): AudioLike {
    return this.elements[this.current];
  }

  get fading(): boolean {
    return !!this.fade;
  }

  hasSource(el: AudioLike): boolean {
    return this.loaded[this.elements.indexOf(el)] ?? false;
  }

  /** Sets an element's source from a URL that may first need converting; `then` runs once it is set. */
  setSource(el: AudioLike, src: string | Promise<string>, then?: () => void): void {
    const i = this.elements.indexOf(el);
    const load = ++this.loads[i];
    const apply = (url: string) => {
      if (this.loads[i] !== load) return;
      el.src = url;
      this.loaded[i] = true;
      then?.();
    };
    if (typeof src === "string") apply(src);
    else void src.then(apply, () => {});
  }

  unload(el: AudioLike): void {
    const i = this.elements.indexOf(el);
    this.loads[i]++;
    el.pause();
    if (!this.loaded[i]) return;
    this.loaded[i] = false;
    el.removeAttribute("src");
    el.load();
  }

  /** Makes the other element current, silent, and fades it in over `ms` while the old one fades out. */
  crossTo(ms: number): AudioLike {
    const old = this.cur;
    this.current = 1 - this.current;
    const next = this.cur;
    next.volume = 0;
    const started = this.now();
    const total = Math.max(MIN_FADE_MS, ms);
    const timer = setInterval(() => {
      const p = Math.min(1, (this.now() - started) / total);
      const v = this.volume();
      next.volume = v * Math.sin((p * Math.PI) / 2);
      old.volume = v * Math.cos((p * Math.PI) / 2);
      if (p >= 1) this.endFade();
    }, TICK_MS);
    this.fade = { timer, old };
    return next;
  }

  /** Ends a running fade: the old element stops and unloads, and both play at the volume again. */
  endFade(): void {
    const f = this.fade;
    if (!f) return;
    this.fade = null;
    clearInterval(f.timer);
    this.unload(f.old);
    this.applyVolume();
  }

  applyVolume(): void {
    if (this.fade) return;
    const v = this.volume();
    for (const el of this.elements) el.volume = v;
  }

  setMuted(on: boolean): void {
    for (const el of this.elements) el.muted = on;
  }
}
