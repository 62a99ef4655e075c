// The one music engine of the window's run, the hooks the views read it through, and the root's hook: the
// library at start, the phone remote's commands, the media keys and the player's opacity.
import { useEffect, useSyncExternalStore } from "react";
import * as api from "../api/music";
import { opdsSetMusicState } from "../api/remote";
import { kvGet, kvPut } from "../store/kv";
import { KV_MUSIC_LIBRARY_KEY } from "../store/keys";
import { moduleState } from "../store/moduleState";
import { whileServing } from "../opds/serving";
import { isDesktop } from "../transport/desktop";
import { useBackendEvent } from "../transport/events";
import { MusicEngine, type MusicDeps } from "./engine";
import { browserMediaKeys } from "./mediaKeys";
import { musicPluginOn } from "./stored";
import { useVideoPlacement } from "./videoPlacement";
import type { MusicStore } from "./types";

export function windowMusicDeps(): MusicDeps {
  return {
    desktop: isDesktop,
    setRoots: api.musicSetRoots,
    scan: api.musicScan,
    search: api.youtubeSearch,
    oembed: api.youtubeOembed,
    embedUrl: api.youtubeEmbedUrl,
    chooseFolders: api.chooseMusicFolders,
    cacheGet: () => kvGet(KV_MUSIC_LIBRARY_KEY),
    cachePut: (tracks) => kvPut(KV_MUSIC_LIBRARY_KEY, tracks),
    audioSrc: api.audioSrc,
    createAudio: () => new Audio(),
    sendRemote: opdsSetMusicState,
    whileServing,
    media: browserMediaKeys(),
    random: Math.random,
    now: Date.now,
    log: (m) => console.warn(m),
  };
}

let engine!: MusicEngine | null;
moduleState(() => {
  engine?.dispose();
  engine = null;
});

export function musicEngine(): MusicEngine {
  if (!engine) engine = new MusicEngine(windowMusicDeps(), musicPluginOn());
  return engine;
}

/** Tests hand in an engine over fakes. */
export function setMusicEngineForTests(e: MusicEngine): void {
  engine?.dispose();
  engine = e;
}

export function useMusicStore(): MusicStore {
  const e = musicEngine();
  return useSyncExternalStore(e.subscribe, e.getState);
}

export function useMusicOn(): boolean {
  const e = musicEngine();
  return useSyncExternalStore(e.subscribe, () => e.on);
}

/** The root's part: once mounted, the library loads, the remote hears the player, the media keys reach it and
 *  the video frame follows its area. Answers whether the player views show. */
export function useMusicRoot(): boolean {
  const e = musicEngine();
  const on = useMusicOn();
  const opacity = useSyncExternalStore(e.subscribe, () => e.getState().opacity);
  useEffect(() => {
    void e.init();
    return e.attach();
  }, [e]);
  useBackendEvent<{ action?: unknown; value?: unknown }>("music:command", (cmd) => e.remoteCommand(cmd));
  useVideoPlacement(e);
  useEffect(() => {
    document.documentElement.style.setProperty("--mp-alpha", `${Math.round(opacity * 100)}%`);
  }, [opacity]);
  return on;
}
