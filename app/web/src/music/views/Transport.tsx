// The buttons every player shares: previous, play or pause, next.
import { currentItem, type MusicStore } from "../types";
import { musicEngine } from "../useMusic";
import { MusicIcon } from "./icons";

export function playLabel(s: MusicStore): string {
  return s.playing ? "Pause" : currentItem(s) ? "Play" : "Play your music";
}

export function PlayButton({ s, size = 16 }: { s: MusicStore; size?: number }) {
  const e = musicEngine();
  const label = playLabel(s);
  return (
    <button
      type="button"
      className="pln-mp-icon-btn pln-mp-play"
      title={label}
      aria-label={label}
      disabled={!currentItem(s) && s.tracks.length === 0}
      onClick={() => e.toggle()}
    >
      <MusicIcon name={s.playing ? "pause" : "play"} size={size} />
    </button>
  );
}

export function Transport({ s }: { s: MusicStore }) {
  const e = musicEngine();
  const none = !currentItem(s);
  return (
    <>
      <button
        type="button"
        className="pln-mp-icon-btn"
        title="Previous"
        aria-label="Previous"
        onClick={() => e.previous()}
      >
        <MusicIcon name="prev" />
      </button>
      <PlayButton s={s} />
      <button
        type="button"
        className="pln-mp-icon-btn"
        title="Next"
        aria-label="Next"
        disabled={none}
        onClick={() => e.next()}
      >
        <MusicIcon name="next" />
      </button>
    </>
  );
}

/** The thin bar of time ÷ duration. */
export function Progress({ s }: { s: MusicStore }) {
  const p = s.duration > 0 ? Math.min(1, Math.max(0, s.time / s.duration)) : 0;
  return (
    <span className="pln-mp-progress" aria-hidden="true">
      <span style={{ width: `${p * 100}%` }} />
    </span>
  );
}
