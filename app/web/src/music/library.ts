// The local library's rules: one track per path, the listing order, which folder a file lies in, and albums.
import type { Track } from "./types";

const collator = new Intl.Collator();

/** One track per path: the data of its last occurrence, at the place of its first. */
export function onePerPath(list: readonly Track[]): Track[] {
  const at = new Map<string, number>();
  const out: Track[] = [];
  for (const t of list) {
    const i = at.get(t.path);
    if (i === undefined) {
      at.set(t.path, out.length);
      out.push(t);
    } else out[i] = t;
  }
  return out;
}

/** By album artist (else artist), album, disc, track number, then title. */
export function compareTracks(a: Track, b: Track): number {
  return (
    collator.compare((a.album_artist || a.artist).toLowerCase(), (b.album_artist || b.artist).toLowerCase()) ||
    collator.compare(a.album.toLowerCase(), b.album.toLowerCase()) ||
    a.disc - b.disc ||
    a.track - b.track ||
    collator.compare(a.title, b.title)
  );
}

export const sortTracks = (list: readonly Track[]): Track[] => [...list].sort(compareTracks);

/** Whether a path lies under a folder: "\" separates when the folder has one and no "/", else "/". */
export function liesUnder(path: string, folder: string): boolean {
  const sep = folder.includes("\\") && !folder.includes("/") ? "\\" : "/";
  const prefix = folder.endsWith(sep) ? folder : folder + sep;
  return path.startsWith(prefix);
}

/** The matching tracks: the lower-cased, trimmed query in the title, artist or album. */
export function matchTracks(tracks: readonly Track[], query: string): readonly Track[] {
  const q = query.trim().toLowerCase();
  if (!q) return tracks;
  return tracks.filter(
    (t) => t.title.toLowerCase().includes(q) || t.artist.toLowerCase().includes(q) || t.album.toLowerCase().includes(q),
  );
}

export interface Album {
  key: string;
  name: string;
  artist: string;
  art: string;
  tracks: Track[];
}

/** Tracks grouped by album artist (else artist) and album, in track order. */
export function groupAlbums(tracks: readonly Track[]): Album[] {
  const byKey = new Map<string, Album>();
  for (const t of tracks) {
    const artist = t.album_artist || t.artist;
    const key = JSON.stringify([artist, t.album]);
    let a = byKey.get(key);
    if (!a) {
      a = { key, name: t.album || "Unknown album", artist: artist || "Unknown artist", art: "", tracks: [] };
      byKey.set(key, a);
    }
    a.tracks.push(t);
    if (!a.art && t.art) a.art = t.art;
  }
  return [...byKey.values()];
}

/** The last component of a folder path, either separator. */
export const folderName = (folder: string) =>
  folder
    .replace(/[\\/]+$/, "")
    .split(/[\\/]/)
    .pop() || folder;
