// The system's media session: what plays, where it is, and the five actions a desktop's media keys send.
import { audioSrc } from "../api/music";
import { imageSrc } from "../api/pages";
import type { MusicItem } from "./types";

export interface MediaActions {
  play(): void;
  pause(): void;
  next(): void;
  previous(): void;
  seek(seconds: number): void;
}

export interface MediaKeys {
  install(actions: MediaActions): void;
  setItem(item: MusicItem | null): void;
  setPosition(time: number, duration: number): void;
}

interface SessionLike {
  metadata: unknown;
  setActionHandler(action: string, handler: ((d: { seekTime?: number }) => void) | null): void;
  setPositionState?(state?: { duration: number; position: number; playbackRate: number }): void;
}

type MetadataCtor = new (init: { title: string; artist: string; album: string; artwork: { src: string }[] }) => unknown;

/** The web view's media session, when it has one; a failure of any of its calls is ignored. */
export function browserMediaKeys(): MediaKeys {
  let shown = 0;
  const session = (): SessionLike | null =>
    typeof navigator !== "undefined" ? ((navigator as { mediaSession?: SessionLike }).mediaSession ?? null) : null;
  const quiet = (fn: () => void) => {
    try {
      fn();
    } catch {
      /* an action the web view does not know */
    }
  };
  return {
    install(a) {
      const s = session();
      if (!s) return;
      quiet(() => s.setActionHandler("play", () => a.play()));
      quiet(() => s.setActionHandler("pause", () => a.pause()));
      quiet(() => s.setActionHandler("nexttrack", () => a.next()));
      quiet(() => s.setActionHandler("previoustrack", () => a.previous()));
      quiet(() => s.setActionHandler("seekto", (d) => a.seek(Number(d.seekTime))));
    },
    setItem(item) {
      const s = session();
      const Meta = (globalThis as { MediaMetadata?: MetadataCtor }).MediaMetadata;
      if (!s || !Meta) return;
      const mine = ++shown;
      const show = (art: string) =>
        quiet(() => {
          if (mine !== shown) return;
          s.metadata = item
            ? new Meta({
                title: item.title,
                artist: item.artist,
                album: item.album,
                artwork: art ? [{ src: art }] : [],
              })
            : null;
        });
      show("");
      // The web view hands the picture's address to the desktop, whose media controls fetch it themselves:
      // the loopback address of the music stream, which they can reach, rather than the page's own scheme.
      if (item?.art) void audioSrc(item.art).then(show, () => show(imageSrc(item.art)));
    },
    setPosition(time, duration) {
      const s = session();
      if (!s?.setPositionState || !(duration > 0) || !Number.isFinite(duration)) return;
      quiet(() => s.setPositionState!({ duration, position: Math.min(Math.max(0, time), duration), playbackRate: 1 }));
    },
  };
}
