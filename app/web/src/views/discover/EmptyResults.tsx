// What Discover says when its list is empty, and the skeleton while the catalogue loads.
import type { DiscoverState } from "../../discover/discoverState";
import { anyFilter } from "../../discover/listModel";
import { SITE_NAME } from "../../transport/site";

interface Props {
  st: DiscoverState;
  hasCatalogue: boolean;
  followCount: number;
  /** Opens Requests; absent when this build has no Requests view. */
  onRequest?: (kind: "request" | "add", query: string) => void;
}

export function EmptyResults({ st, hasCatalogue, followCount, onRequest }: Props) {
  const q = st.query.trim();
  let title: string;
  let body: string;
  let buttons = false;
  if (!hasCatalogue) {
    title = "Catalog unavailable";
    body = `${SITE_NAME} can't be reached right now, so its catalog can't be shown. It comes back on its own; your library, Organize, Share and downloads from your own sources work without it.`;
  } else if (st.favoritesOnly && st.favorites.length === 0) {
    title = "No favorites yet";
    body = "Open a series and tap the heart to add it to your favorites — it'll show up here.";
  } else if (st.followingOnly && followCount === 0) {
    title = "Not following anything yet";
    body = "Open an ongoing series and tap the bell to follow it — it'll show up here.";
  } else if (q && !anyFilter(st, st.rules)) {
    title = `Nothing in the catalog for “${q}”`;
    body = "Check the spelling, or try its English or Japanese title.";
    buttons = !!onRequest;
  } else {
    title = "No series match these filters";
    body = "Try a different genre, status, or search term.";
  }
  return (
    <div className="pln-empty">
      <h2>{title}</h2>
      <p>{body}</p>
      {buttons && (
        <div className="pln-empty-actions">
          <button type="button" className="pln-btn pln-btn-accent" onClick={() => onRequest?.("request", q)}>
            Request “{q}”
          </button>
          <button type="button" className="pln-btn" onClick={() => onRequest?.("add", q)}>
            Add it to the catalog yourself
          </button>
        </div>
      )}
    </div>
  );
}

export function CatalogueSkeleton() {
  return (
    <div className="pln-dskeleton" role="status" aria-label="Loading the catalog">
      {Array.from({ length: 12 }, (_, i) => (
        <div key={i} className="pln-dskeleton-card" aria-hidden="true" />
      ))}
    </div>
  );
}
