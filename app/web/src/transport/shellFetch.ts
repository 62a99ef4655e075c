// Web requests to the product site and the trackers: inside the shell through its HTTP plugin (limited to its
// allow-list, free of the web view's cross-origin rules), in an ordinary browser through the page's fetch.
import { isDesktop } from "./desktop";
import { loadShellModule } from "./bridge";

/** `secretHeaders`: the names of headers that carry a credential (a tracker's token); the shell sends them to
 *  the first address's origin only, as it does Authorization, and refuses a redirect that would repeat them. */
export interface ShellFetchOptions {
  secretHeaders?: string[];
}

export async function shellFetch(url: string, init?: RequestInit, options: ShellFetchOptions = {}): Promise<Response> {
  if (!isDesktop) return window.fetch(url, init);
  const http = await loadShellModule("http");
  return http.fetch(url, init, options);
}
