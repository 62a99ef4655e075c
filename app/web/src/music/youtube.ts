// YouTube's side of the player: which links it takes, the links and items it makes, and its error texts.
import type { VideoResult } from "../api/music";
import type { YouTubeItem } from "./types";

const MAIN_HOST = "www.youtube.com";
const SHORT_HOST = "youtu.be";
const IMAGE_HOST = "i.ytimg.com";
const ID = /^[A-Za-z0-9_-]{11}$/;

export interface YouTubeLink {
  /** The video id, when the link names one of the 11-character form. */
  video?: string;
  list?: string;
}

/** A video id alone, or a link to a video or playlist on YouTube's hosts; null for anything else. */
export function parseYoutubeLink(input: string): YouTubeLink | null {
  const t = input.trim();
  if (ID.test(t)) return { video: t };
  let url: URL;
  try {
    url = new URL(/^https?:\/\//i.test(t) ? t : `https://${t}`);
  } catch {
    return null;
  }
  if (url.protocol !== "https:" && url.protocol !== "http:") return null;
  const host = url.hostname.toLowerCase().replace(/^(www\.|m\.|music\.)/, "");
  const segs = url.pathname.split("/").filter(Boolean);
  let id: string | undefined;
  if (host === SHORT_HOST) id = segs[0];
  else if (host === "youtube.com" || host === "youtube-nocookie.com") {
    if (segs[0] === "watch") id = url.searchParams.get("v") ?? undefined;
    else if (["shorts", "embed", "live", "v"].includes(segs[0] ?? "")) id = segs[1];
  } else return null;
  const list = url.searchParams.get("list") ?? "";
  const out: YouTubeLink = {};
  if (id && ID.test(id)) out.video = id;
  if (list && !list.startsWith("RD")) out.list = list;
  return out.video || out.list ? out : null;
}

export const watchLink = (id: string) => `https://${MAIN_HOST}/watch?v=${encodeURIComponent(id)}`;
export const playlistLink = (list: string) => `https://${MAIN_HOST}/playlist?list=${encodeURIComponent(list)}`;
export const thumbnailOf = (id: string) => `https://${IMAGE_HOST}/vi/${encodeURIComponent(id)}/hqdefault.jpg`;

export const PLACEHOLDER_TITLE = "YouTube video";

export function youtubeItem(
  id: string,
  info: { title?: string; artist?: string; duration?: number } = {},
): YouTubeItem {
  return {
    path: `yt:${id}`,
    src: "",
    art: thumbnailOf(id),
    title: info.title || PLACEHOLDER_TITLE,
    artist: info.artist ?? "",
    album: "",
    album_artist: "",
    track: 0,
    disc: 0,
    duration: info.duration ?? 0,
    mtime: 0,
    source: "youtube",
    ytId: id,
  };
}

export const resultItem = (r: VideoResult) =>
  youtubeItem(r.id, { title: r.title, artist: r.author, duration: r.duration });

/** What the player's error number means to the user. */
export function playerErrorText(code: unknown): string {
  switch (code) {
    case 2:
      return "That isn't a valid YouTube video.";
    case 5:
      return "YouTube couldn't play this video here.";
    case 100:
      return "This video was removed or is private.";
    case 101:
    case 150:
      return UNEMBEDDABLE_VIDEO;
    default:
      return "YouTube couldn't play this video.";
  }
}

export const UNEMBEDDABLE_VIDEO =
  "That video is private, removed, or its owner doesn't allow playing it outside YouTube.";

/** Why a playlist gave no videos. */
export function playlistErrorText(error: unknown): string {
  if (error === "timeout") return "YouTube didn't answer. Try again.";
  if (error === 150 || error === 101)
    return "This playlist's owner doesn't allow playing it outside YouTube. Many official music playlists are like that.";
  return "That playlist is private, empty or doesn't exist.";
}

/** Runs `work` over the items with at most `limit` at a time; results in input order. */
export async function mapLimited<T, R>(items: readonly T[], limit: number, work: (t: T) => Promise<R>): Promise<R[]> {
  const out = new Array<R>(items.length);
  let next = 0;
  const lane = async () => {
    while (next < items.length) {
      const i = next++;
      out[i] = await work(items[i]);
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, lane));
  return out;
}
