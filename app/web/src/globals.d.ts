// What the desktop host injects into the page, and build settings.
export interface PagelinEvent<T = unknown> {
  event: string;
  payload: T;
}

export interface PagelinInternals {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (e: PagelinEvent) => void): Promise<() => void>;
  /** Where a host that cannot load custom schemes serves them (the browser tests); the window has none. */
  convertSchemeUrl?(url: string): string;
}

declare global {
  interface Window {
    __PAGELIN_INTERNALS__?: PagelinInternals;
  }
  const __PAGELIN_SITE_ORIGIN__: string;
  /** The host name of that origin, as texts name the site. */
  const __PAGELIN_SITE_HOST__: string;
  /** The site's relay endpoint (wss) and its remote-pairing page. */
  const __PAGELIN_RELAY_URL__: string;
  const __PAGELIN_STUN_SERVERS__: string;
  const __PAGELIN_REMOTE_PAIR_URL__: string;
  /** The Read Together room service's WebSocket URL. */
  const __PAGELIN_TOGETHER_URL__: string;
  const __PAGELIN_VERSION__: string;
  /** Community addresses the banner strip offers; empty leaves the entry out. */
  const __PAGELIN_DISCORD_INVITE__: string;
  const __PAGELIN_SUBREDDIT__: string;
  const __PAGELIN_SUPPORT_URL__: string;
  /** The trackers' client credentials; empty where the program is not registered with the site. */
  const __PAGELIN_ANILIST_CLIENT_ID__: string;
  const __PAGELIN_MAL_CLIENT_ID__: string;
  const __PAGELIN_KITSU_CLIENT_ID__: string;
  const __PAGELIN_KITSU_CLIENT_SECRET__: string;
  const __PAGELIN_SHIKIMORI_CLIENT_ID__: string;
  const __PAGELIN_SHIKIMORI_CLIENT_SECRET__: string;
  const __PAGELIN_SUWAYOMI_LINKS__: { releases: string; site: string; repository: string; guide: string };
}
