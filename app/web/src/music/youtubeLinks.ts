// A pasted YouTube link turned into a saved entry: a video looked up once, a playlist expanded by the player
// page and every video of it looked up, at most six at a time, keeping only those that can be played.
import type { OEmbedInfo } from "../api/music";
import type { SavedYouTubeEntry, YouTubeItem } from "./types";
import type { Expansion } from "./youtubeFrame";
import {
  mapLimited,
  parseYoutubeLink,
  playlistErrorText,
  playlistLink,
  UNEMBEDDABLE_VIDEO,
  watchLink,
  youtubeItem,
} from "./youtube";

export interface LinkDeps {
  oembed(url: string): Promise<OEmbedInfo>;
  expand(list: string): Promise<Expansion>;
}

export interface AddedLink {
  entry: SavedYouTubeEntry;
  /** Its videos, in order. */
  items: YouTubeItem[];
}

const LOOKUPS_AT_ONCE = 6;
const isUnavailable = (e: unknown) => e === "unavailable" || (e instanceof Error && e.message === "unavailable");

/** The video's item from its oEmbed answer: "unavailable" drops it (null), any other failure keeps a
 *  placeholder. */
async function lookUp(id: string, deps: LinkDeps): Promise<YouTubeItem | null> {
  try {
    const info = await deps.oembed(watchLink(id));
    return youtubeItem(id, { title: info.title, artist: info.author });
  } catch (e) {
    return isUnavailable(e) ? null : youtubeItem(id);
  }
}

export async function addYouTubeLink(text: string, deps: LinkDeps): Promise<AddedLink> {
  const link = parseYoutubeLink(text);
  if (!link) throw new Error("That isn't a YouTube link.");
  if (!link.list) {
    const item = await lookUp(link.video!, deps);
    if (!item) throw new Error(UNEMBEDDABLE_VIDEO);
    return { entry: { kind: "video", key: item.path, path: item.path }, items: [item] };
  }
  const list = link.list;
  const found = await deps.expand(list);
  const ids = [...new Set(found.ids)];
  if (ids.length === 0) throw new Error(playlistErrorText(found.error));
  const [info, videos] = await Promise.all([
    deps.oembed(playlistLink(list)).catch(() => null),
    mapLimited(ids, LOOKUPS_AT_ONCE, (id) => lookUp(id, deps)),
  ]);
  const items = videos.filter((v): v is YouTubeItem => !!v);
  if (items.length === 0) throw new Error("None of that playlist's videos can be played here.");
  const start = link.video ? `yt:${link.video}` : null;
  return {
    entry: {
      kind: "playlist",
      key: `ytl:${list}`,
      listId: list,
      title: info?.title || "YouTube playlist",
      author: info?.author ?? "",
      art: items[0].art,
      paths: items.map((i) => i.path),
      start: start && items.some((i) => i.path === start) ? start : null,
    },
    items,
  };
}
