// A series opened while a search text is present is reported to the web service's popular searches, once per
// title while the front end runs; the answer and any failure are ignored.
import { serviceFetch, serviceUrl } from "../account/client";
import { moduleState } from "../store/moduleState";

let sent: Set<string>;
moduleState(() => {
  sent = new Set();
});

export function reportPopularSearch(id: string | null, title: string): void {
  const key = title.trim().toLowerCase();
  if (!key || sent.has(key)) return;
  sent.add(key);
  void serviceFetch(serviceUrl("/api/profile/popular/search"), {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ id: id || null, title }),
  }).catch(() => {});
}
