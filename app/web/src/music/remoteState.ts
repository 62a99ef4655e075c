// What the phone remote sees of the player, and when a new snapshot is worth sending. Local artwork never
// leaves the machine: only https artwork is named.
import { currentItem, isYouTube, itemOf, type MusicItem, type MusicStore, type Repeat } from "./types";

export interface RemoteItem {
  title: string;
  artist: string;
  art?: string;
}

export interface RemoteMusicState {
  track: (RemoteItem & { album: string; youtube: boolean }) | null;
  playing: boolean;
  time: number;
  duration: number;
  volume: number;
  muted: boolean;
  shuffle: boolean;
  repeat: Repeat;
  position: number;
  queueLength: number;
  upNext: RemoteItem[];
  at: number;
}

const nonNegative = (v: number) => (Number.isFinite(v) && v > 0 ? v : 0);

function remoteItem(item: MusicItem): RemoteItem {
  const out: RemoteItem = { title: item.title, artist: item.artist };
  if (item.art.startsWith("https://")) out.art = item.art;
  return out;
}

export function remoteState(s: MusicStore, at: number): RemoteMusicState {
  const cur = currentItem(s);
  const upNext: RemoteItem[] = [];
  for (let i = s.index + 1; i < s.queue.length && upNext.length < 3 && s.index >= 0; i++) {
    const item = itemOf(s, s.queue[i]);
    if (item) upNext.push(remoteItem(item));
  }
  return {
    track: cur ? { ...remoteItem(cur), album: cur.album, youtube: isYouTube(cur) } : null,
    playing: s.playing,
    time: nonNegative(s.time),
    duration: nonNegative(s.duration),
    volume: Math.min(1, Math.max(0, Number.isFinite(s.volume) ? s.volume : 0)),
    muted: s.muted,
    shuffle: s.shuffle,
    repeat: s.repeat,
    position: s.index >= 0 ? s.index + 1 : 0,
    queueLength: s.queue.length,
    upNext,
    at,
  };
}

/** Anything but the clock differs, or the time strays more than 1.5 s from the old time carried forward. */
export function remoteDiffers(old: RemoteMusicState | null, next: RemoteMusicState | null): boolean {
  if (!old || !next) return old !== next;
  const { time: ot, at: oa, ...oRest } = old;
  const { time: nt, at: na, ...nRest } = next;
  if (JSON.stringify(oRest) !== JSON.stringify(nRest)) return true;
  const expected = ot + (old.playing ? Math.max(0, na - oa) / 1000 : 0);
  return Math.abs(nt - expected) > 1.5;
}
