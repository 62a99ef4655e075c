// The buttons every player shares: previous, play or pause, next.
import { currentItem, type MusicStore } from "../../music/types";
import { musicEngine } from "../../music/useMusic";
import { IconButton } from "./icons";

export function playLabel(s: MusicStore): string {
  return s.playing ? "Pause" : currentItem(s) ? "Play" : "Play your music";
}

export function PlayButton({ s, size = 16 }: { s: MusicStore; size?: number }) {
  const e = musicEngine();
  return (
    <IconButton
      label={playLabel(s)}
      icon={s.playing ? "pause" : "play"}
      size={size}
      className="pln-mp-play"
      disabled={!currentItem(s) && s.tracks.length === 0}
      onClick={() => e.toggle()}
    />
  );
}

export function Transport({ s }: { s: MusicStore }) {
  const e = musicEngine();
  return (
    <>
      <IconButton label="Previous" icon="prev" onClick={() => e.previous()} />
      <PlayButton s={s} />
      <IconButton label="Next" icon="next" disabled={!currentItem(s)} onClick={() => e.next()} />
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
