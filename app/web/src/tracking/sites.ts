// The sites' addresses and this build's client credentials (build settings; Kitsu's are public).
import { MANGABAKA_SITE } from "./mangabaka";
import type { TrackerId } from "./types";
export const ANILIST_GRAPHQL = "https://graphql.anilist.co/";
export const ANILIST_SITE = "https://anilist.co";
export const ANILIST_CLIENT_ID = __PAGELIN_ANILIST_CLIENT_ID__;
export const MAL_API = "https://api.myanimelist.net/v2";
export const MAL_SITE = "https://myanimelist.net";
export const MAL_CLIENT_ID = __PAGELIN_MAL_CLIENT_ID__;
export const KITSU_ORIGIN = "https://kitsu.app";
export const KITSU_API = `${KITSU_ORIGIN}/api/edge`;
export const KITSU_CLIENT_ID = __PAGELIN_KITSU_CLIENT_ID__;
export const KITSU_CLIENT_SECRET = __PAGELIN_KITSU_CLIENT_SECRET__;
export const MANGAUPDATES_API = "https://api.mangaupdates.com/v1";
export const MANGAUPDATES_SITE = "https://www.mangaupdates.com";
export const SHIKIMORI_ORIGIN = "https://shikimori.one";
export const SHIKIMORI_CLIENT_ID = __PAGELIN_SHIKIMORI_CLIENT_ID__;
export const SHIKIMORI_CLIENT_SECRET = __PAGELIN_SHIKIMORI_CLIENT_SECRET__;

/** The public page of an entry on a site; empty for another site. */
export function trackerEntryAddress(id: string, entryId: string | number): string {
  const e = encodeURIComponent(String(entryId));
  const pages: Record<TrackerId, string> = {
    anilist: `${ANILIST_SITE}/manga/${e}`,
    mal: `${MAL_SITE}/manga/${e}`,
    mangabaka: `${MANGABAKA_SITE}/manga/${e}`,
    kitsu: `${KITSU_ORIGIN}/manga/${e}`,
    mangaupdates: `${MANGAUPDATES_SITE}/series.html?id=${e}`,
    shikimori: `${SHIKIMORI_ORIGIN}/mangas/${e}`,
  };
  return pages[id as TrackerId] ?? "";
}
