// Fakes of what the music engine stands on: audio elements that play when told, scripted commands, and the
// player page's side of the frame.
import { vi } from "vitest";
import type { OEmbedInfo, Track, VideoResult } from "../src/api/music";
import type { AudioLike } from "../src/music/audioPair";
import { MusicEngine, type MusicDeps } from "../src/music/engine";
import type { MediaActions } from "../src/music/mediaKeys";
import type { RemoteMusicState } from "../src/music/remoteState";

export class FakeAudio implements AudioLike {
  private source = "";
  currentTime = 0;
  duration = NaN;
  volume = 1;
  muted = false;
  preload = "";
  paused = true;
  refuse = false;
  private listeners = new Map<string, (() => void)[]>();

  get src(): string {
    return this.source;
  }
  /** A new source stops what played, as the element's load does. */
  set src(v: string) {
    this.source = v;
    this.paused = true;
  }
  addEventListener(type: string, fn: () => void): void {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), fn]);
  }
  fire(type: string): void {
    for (const fn of this.listeners.get(type) ?? []) fn();
  }
  play(): Promise<void> {
    if (this.refuse) return Promise.reject(new Error("NotAllowedError"));
    if (this.paused) {
      this.paused = false;
      this.fire("play");
      this.fire("playing");
    }
    return Promise.resolve();
  }
  pause(): void {
    if (this.paused) return;
    this.paused = true;
    this.fire("pause");
  }
  load(): void {}
  removeAttribute(name: string): void {
    if (name === "src") this.source = "";
  }
  /** Played to its end. */
  end(): void {
    this.paused = true;
    this.fire("pause");
    this.fire("ended");
  }
  /** The file's length became known. */
  meta(duration: number): void {
    this.duration = duration;
    this.fire("loadedmetadata");
  }
  at(t: number): void {
    this.currentTime = t;
    this.fire("timeupdate");
  }
}

export const track = (name: string, extra: Partial<Track> = {}): Track => ({
  path: `/music/${name}.flac`,
  src: `music://localhost/?p=${name}`,
  art: "",
  title: name,
  artist: "Artist",
  album: "Album",
  album_artist: "",
  track: 0,
  disc: 0,
  duration: 200,
  mtime: 0,
  ...extra,
});

export interface Rig {
  engine: MusicEngine;
  deps: MusicDeps;
  audios: FakeAudio[];
  remote: (RemoteMusicState | null)[];
  actions: () => MediaActions;
  scan: ReturnType<typeof vi.fn>;
  oembed: ReturnType<typeof vi.fn>;
  search: ReturnType<typeof vi.fn>;
  /** The audio element playing or loaded now. */
  playingAudio(): FakeAudio | undefined;
}

/** Lets promise chains run without moving the clock. */
export async function settle() {
  for (let i = 0; i < 30; i++) await Promise.resolve();
}

export function rig(
  opts: {
    tracks?: Track[];
    cached?: unknown;
    pluginOn?: boolean;
    oembed?: (url: string) => Promise<OEmbedInfo>;
    search?: (q: string) => Promise<VideoResult[]>;
    embedUrl?: string;
    scan?: (roots: string[]) => Promise<Track[]>;
  } = {},
): Rig {
  const audios: FakeAudio[] = [];
  const remote: (RemoteMusicState | null)[] = [];
  let actions: MediaActions | null = null;
  let seed = 7;
  const scan = vi.fn(opts.scan ?? (() => Promise.resolve(opts.tracks ?? [])));
  const oembed = vi.fn(opts.oembed ?? (() => Promise.resolve({ title: "", author: "", thumbnail: "" })));
  const search = vi.fn(opts.search ?? (() => Promise.resolve([])));
  const deps: MusicDeps = {
    desktop: true,
    setRoots: () => Promise.resolve(null),
    scan,
    search,
    oembed,
    embedUrl: () => Promise.resolve(opts.embedUrl ?? "http://127.0.0.1:4321/player"),
    chooseFolders: () => Promise.resolve([]),
    cacheGet: () => Promise.resolve(opts.cached ?? null),
    cachePut: () => Promise.resolve(),
    audioSrc: (u) => u.replace("music://localhost/", "http://stream/"),
    createAudio: () => {
      const a = new FakeAudio();
      audios.push(a);
      return a;
    },
    sendRemote: (s) => void remote.push(s),
    whileServing: (start) => start(),
    media: {
      install: (a) => void (actions = a),
      setItem: () => {},
      setPosition: () => {},
    },
    // A small deterministic generator: shuffles differ from the input order yet repeat from run to run.
    random: () => {
      seed = (seed * 16807) % 2147483647;
      return (seed - 1) / 2147483646;
    },
    now: () => Date.now(),
    log: () => {},
  };
  const engine = new MusicEngine(deps, opts.pluginOn ?? true);
  return {
    engine,
    deps,
    audios,
    remote,
    scan,
    oembed,
    search,
    actions: () => actions!,
    playingAudio: () => audios.find((a) => a.src && !a.paused) ?? audios.find((a) => a.src),
  };
}

/** The player page inside the engine's frame: what it was sent, and a way to answer as the page would. */
export function playerPage(origin = "http://127.0.0.1:4321") {
  const frame = () => document.querySelector<HTMLIFrameElement>('iframe[title="YouTube player"]');
  const sent: Record<string, unknown>[] = [];
  let spied: Window | null = null;
  const watch = () => {
    const w = frame()?.contentWindow;
    if (!w || w === spied) return;
    spied = w;
    vi.spyOn(w, "postMessage").mockImplementation(((m: Record<string, unknown>, o: string) => {
      if (o === origin) sent.push(m);
    }) as typeof w.postMessage);
  };
  return {
    frame,
    sent,
    watch,
    /** Commands sent, without the greetings. */
    commands: () => sent.filter((m) => m.cmd !== "hello"),
    say(data: unknown, from: { origin?: string; source?: Window | null } = {}) {
      const source = from.source === undefined ? frame()!.contentWindow : from.source;
      window.dispatchEvent(new MessageEvent("message", { data, origin: from.origin ?? origin, source }));
    },
  };
}
