// Whether this build reaches a product site, asked of the back end once per run (by the first view that wants
// to know). A build without one hides Discover, Collections (they hold catalog series), sign-in, Social,
// Requests and Read Together, and says so once, in the tour (and on Discover for the key that still opens it).
// Until the answer comes the site counts as there, so a build with one never flickers.
import { useSyncExternalStore } from "react";
import { siteStatus } from "../api/site";
import { moduleState } from "../store/moduleState";
import { togetherUrl } from "../together/address";
import { configuredHost } from "../transport/site";

let configured: boolean;
let asked: Promise<boolean> | null;
const listeners = new Set<() => void>();
moduleState(() => {
  configured = true;
  asked = null;
});

/** Asks the back end, once; answers whether the site is configured. */
export function loadSiteStatus(): Promise<boolean> {
  asked ??= siteStatus().then((s) => {
    configured = s.configured;
    for (const l of [...listeners]) l();
    return configured;
  });
  return asked;
}

export const siteConfigured = () => configured;

const subscribe = (l: () => void) => {
  listeners.add(l);
  void loadSiteStatus();
  return () => void listeners.delete(l);
};

export function useSiteConfigured(): boolean {
  return useSyncExternalStore(subscribe, siteConfigured);
}

/** Views that show or send only the site's data. */
export const SITE_VIEWS: ReadonlySet<string> = new Set(["discover", "collections", "social", "requests"]);

/** Read Together needs a room service: the site's, or one at an address of its own. */
export function togetherAvailable(site = configured): boolean {
  if (site) return true;
  try {
    return configuredHost(new URL(togetherUrl()).host) !== null;
  } catch {
    return false;
  }
}

/** The one sentence a build without a site says about it. */
export const NO_SITE_TEXT =
  "This build of Pagelin comes without the Pagelin site, so there is no catalog to browse, and sign-in, Social and Read Together are left out. Your library, Organize, Share and downloads from your own sources under Plugins › Suwayomi work as usual.";
