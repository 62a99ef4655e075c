// Inside the shell, "/api/" requests go to the product site through the HTTP plugin (its allow-list admits
// the site); everything else uses the page's own fetch.
import { isDesktop } from "./desktop";
import { loadShellModule } from "./bridge";

export async function installApiFetch(origin: string = __PAGELIN_SITE_ORIGIN__): Promise<void> {
  if (!isDesktop) return;
  let http: Awaited<ReturnType<typeof loadShellModule<"http">>>;
  try {
    http = await loadShellModule("http");
  } catch {
    return; // the page's own fetch stays in place
  }
  const original = window.fetch.bind(window);
  window.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
    if (typeof input === "string" && input.startsWith("/api/")) return http.fetch(origin + input, init);
    return original(input, init);
  };
}
