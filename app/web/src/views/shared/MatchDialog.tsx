// The match dialog: one site searched for a series, by its title at once and then by what the user types;
// picking a row links the series to that entry. Adult entries are asked for unless the user hides adult
// content; the automatic match keeps asking for them, since a link is not a listing.
import { useEffect, useState } from "react";
import { ModalActions } from "../../controls/ModalActions";
import { ModalCard } from "../../controls/ModalCard";
import { readAdultMode } from "../../store/adultMode";
import { searchTracker, setLink, trackerSeriesState } from "../../tracking/store";
import { mediaMeta } from "../../tracking/texts";
import type { TrackedSeries, TrackerAdapter, TrackerMedia } from "../../tracking/types";

/** How long typing rests before the site is asked. */
const TYPING_MS = 350;

export function MatchDialog({ a, series, onClose }: { a: TrackerAdapter; series: TrackedSeries; onClose: () => void }) {
  const link = trackerSeriesState(a.id, series).link;
  const linked = link?.id !== null && link?.id !== undefined;
  const [query, setQuery] = useState(series.title);
  const [results, setResults] = useState<TrackerMedia[] | null>(null);
  const [error, setError] = useState("");
  useEffect(() => {
    let live = true;
    const t = setTimeout(
      () => {
        setError("");
        searchTracker(a.id, query, { adult: readAdultMode() !== "hide" })
          .then((found) => live && setResults(found))
          .catch((e: unknown) => {
            if (!live) return;
            setResults([]);
            setError(e instanceof Error && e.message ? e.message : `${a.name} didn't answer.`);
          });
      },
      query === series.title ? 0 : TYPING_MS,
    );
    return () => {
      live = false;
      clearTimeout(t);
    };
  }, [a.id, a.name, query, series.title]);
  const pick = (m: TrackerMedia) => {
    setLink(a.id, series, m);
    onClose();
  };
  return (
    <ModalCard className="pln-modal pln-trk-match" onClose={onClose}>
      {(titleId) => (
        <>
          <h2 id={titleId} className="pln-confirm-title">
            {linked ? `Change ${a.name} match` : `Find on ${a.name}`}
          </h2>
          <input
            className="pln-input"
            type="search"
            aria-label={`Search ${a.name}`}
            placeholder={`Search ${a.name}`}
            value={query}
            onChange={(e) => setQuery(e.target.value)}
          />
          {error && (
            <p className="pln-trk-error" role="alert">
              {error}
            </p>
          )}
          {results === null ? (
            <p className="pln-hint" role="status">
              Searching {a.name}…
            </p>
          ) : results.length === 0 && !error ? (
            <p className="pln-hint">Nothing on {a.name} by that name. Try the Japanese or romaji title.</p>
          ) : (
            <ul className="pln-trk-results">
              {results.map((m) => (
                <li key={String(m.id)}>
                  <button type="button" className="pln-trk-result" onClick={() => pick(m)}>
                    {m.cover ? (
                      <img src={m.cover} alt="" onError={(e) => (e.currentTarget.style.display = "none")} />
                    ) : (
                      <span />
                    )}
                    <span>
                      <strong>{m.title}</strong>
                      {m.subtitle && <span className="pln-hint">{m.subtitle}</span>}
                      <span className="pln-faint">{mediaMeta(m)}</span>
                    </span>
                  </button>
                </li>
              ))}
            </ul>
          )}
          <ModalActions onClose={onClose} />
        </>
      )}
    </ModalCard>
  );
}
