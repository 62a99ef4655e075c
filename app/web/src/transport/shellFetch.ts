// Web requests to the product site and the trackers: inside the shell through its HTTP plugin (limited to its
// allow-list, free of the web view's cross-origin rules), in an ordinary browser through the page's fetch.
import { isDesktop } from "./desktop";
import { loadShellModule } from "./bridge";

export async function shellFetch(url: string, init?: RequestInit): Promise<Response> {
  if (!isDesktop) return window.fetch(url, init);
  const http = await loadShellModule("http");
  return http.fetch(url, init);
}
