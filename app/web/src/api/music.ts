// The music player's commands: the music folders and their scan, where audio elements load a track from,
// and the video search, oEmbed and player page. Outside the shell the library is empty and every video
// operation refuses with one sentence.
import { call, callOr, desktopOnly, outsideValue } from "../transport/command";
import { loadShellModule } from "../transport/bridge";
import { isDesktop } from "../transport/desktop";
import { moduleState } from "../store/moduleState";

/** One audio file of the music folders, as the back end's scan answers it. */
export interface Track {
  path: string;
  /** music://localhost/?p=… */
  src: string;
  /** The same URL with "&art=1", or "" without artwork. */
  art: string;
  title: string;
  artist: string;
  album: string;
  album_artist: string;
  track: number;
  disc: number;
  duration: number;
  mtime: number;
}

export interface VideoResult {
  id: string;
  title: string;
  author: string;
  duration: number;
}

export interface OEmbedInfo {
  title: string;
  author: string;
  thumbnail: string;
}

const VIDEOS_OUTSIDE = desktopOnly("YouTube plays in the desktop app.");

export const musicSetRoots = (roots: string[]) => call<null>("music_set_roots", { roots }, outsideValue(null));
export const musicScan = (roots: string[]) => call<Track[]>("music_scan", { roots }, outsideValue([]));

export const youtubeSearch = (query: string) => call<VideoResult[]>("youtube_search", { query }, VIDEOS_OUTSIDE);
/** Fails with exactly "unavailable" when the video or playlist cannot be used. */
export const youtubeOembed = (url: string) => call<OEmbedInfo>("youtube_oembed", { url }, VIDEOS_OUTSIDE);
/** The local player page's address, "http://127.0.0.1:<port>/player". */
export const youtubeEmbedUrl = () => call<string>("youtube_embed_url", undefined, VIDEOS_OUTSIDE);

/** The shell's folder dialog for several folders at once: the chosen folders, empty when cancelled. */
export async function chooseMusicFolders(): Promise<string[]> {
  if (!isDesktop) return [];
  const dialog = await loadShellModule("dialog");
  const chosen = await dialog.open({
    directory: true,
    multiple: true,
    title: "Choose your music folder",
    defaultPath: "~/Music",
  });
  if (typeof chosen === "string") return [chosen];
  return Array.isArray(chosen) ? chosen.filter((p): p is string => typeof p === "string") : [];
}

// The window's media player loads no custom scheme: audio comes from the same answers over loopback HTTP.
let streamBase!: Promise<string> | null;
moduleState(() => (streamBase = null));

/** Where an audio element loads a music: URL from: the host's converter when it has one (the browser
 *  tests), else the window's music stream with the URL's query; unchanged when neither can be had. */
export async function audioSrc(url: string): Promise<string> {
  if (!url.startsWith("music:")) return url;
  const convert = typeof window !== "undefined" ? window.__PAGELIN_INTERNALS__?.convertSchemeUrl : undefined;
  if (convert) return convert(url);
  if (!isDesktop) return url;
  if (!streamBase) {
    const asked = callOr<string>("plugin:music|stream_base", undefined, "");
    streamBase = asked;
    // A failed start is asked again next time.
    void asked.then((b) => {
      if (!b && streamBase === asked) streamBase = null;
    });
  }
  const base = await streamBase;
  const q = url.indexOf("?");
  return base && q >= 0 ? base + url.slice(q) : url;
}
