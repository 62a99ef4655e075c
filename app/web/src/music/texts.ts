// The player views' small texts: times, counts and an item's second line.
import { counted } from "../controls/format";
import { isYouTube, type MusicItem } from "./types";

/** m:ss, or h:mm:ss from one hour on. */
export function clock(seconds: number): string {
  const s = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const two = (n: number) => String(n).padStart(2, "0");
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return h > 0 ? `${h}:${two(m)}:${two(s % 60)}` : `${m}:${two(s % 60)}`;
}

export const songs = (n: number) => counted(n, "song");
export const videos = (n: number) => counted(n, "video");
export const folders = (n: number) => counted(n, "folder");

/** Artist and album joined by " · ", else "YouTube" for a video and "Unknown artist" for a song. */
export function byline(item: MusicItem): string {
  const line = [item.artist, item.album].filter(Boolean).join(" · ");
  return line || (isYouTube(item) ? "YouTube" : "Unknown artist");
}
