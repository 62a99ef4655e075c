// The sites' addresses and this build's client credentials (build settings; Kitsu's are public).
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
