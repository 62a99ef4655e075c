// "Your series": every library series with its link on one site, filtered, 60 at a time, and matching the
// read ones that have none yet.
import { useMemo, useState } from "react";
import { titleKeyOf } from "../../../library/titleKey";
import { clearLink, matchAll, setLink, trackerSeriesRows, trackerSeriesState } from "../../../tracking/store";
import { inFilter, linkText, SERIES_FILTERS, type SeriesFilter } from "../../../tracking/texts";
import type { TrackedSeries, TrackerAdapter } from "../../../tracking/types";
import { MatchDialog } from "../../shared/MatchDialog";

const PAGE = 60;

export function SeriesSection({ a }: { a: TrackerAdapter }) {
  const [filter, setFilter] = useState<SeriesFilter>("progress");
  const [query, setQuery] = useState("");
  const [shown, setShown] = useState(PAGE);
  const [matching, setMatching] = useState<{ done: number; total: number } | null>(null);
  const [matched, setMatched] = useState("");
  const [finding, setFinding] = useState<TrackedSeries | null>(null);
  const rows = trackerSeriesRows(a.id);
  const key = titleKeyOf(query);
  const counts = useMemo(
    () => Object.fromEntries(SERIES_FILTERS.map(([f]) => [f, rows.filter((r) => inFilter(f, r)).length])),
    [rows],
  );
  const visible = rows.filter((r) => inFilter(filter, r) && (!key || titleKeyOf(r.series.title).includes(key)));
  const unmatched = rows.filter((r) => r.read > 0 && !r.link).length;
  const runMatch = async () => {
    setMatched("");
    setMatching({ done: 0, total: unmatched });
    const out = await matchAll(a.id, setMatching);
    setMatching(null);
    setMatched(`${out.matched} of ${out.total} series matched.`);
  };
  return (
    <section className="pln-trk-section" aria-label="Your series">
      <h3>Your series</h3>
      <div className="pln-trk-filters" role="group" aria-label="Show">
        {SERIES_FILTERS.map(([f, label]) => (
          <button
            key={f}
            type="button"
            className={`pln-choice-btn${filter === f ? " pln-on" : ""}`}
            aria-pressed={filter === f}
            onClick={() => {
              setFilter(f);
              setShown(PAGE);
            }}
          >
            {label} {counts[f]}
          </button>
        ))}
      </div>
      <input
        className="pln-input"
        type="search"
        placeholder="Filter by title"
        aria-label="Filter by title"
        value={query}
        onChange={(e) => {
          setQuery(e.target.value);
          setShown(PAGE);
        }}
      />
      {unmatched > 0 && !matching && (
        <button type="button" className="pln-btn" onClick={() => void runMatch()}>
          Match {unmatched} now
        </button>
      )}
      {matching && (
        <p role="status">
          Matching with {a.name}… {matching.done} / {matching.total}
        </p>
      )}
      {matched && <p role="status">{matched}</p>}
      <ul className="pln-trk-rows">
        {visible.slice(0, shown).map((r) => {
          const sent = trackerSeriesState(a.id, r.series).sent;
          return (
            <li key={r.k}>
              <span className="pln-trk-row-title">{r.series.title}</span>
              <span className="pln-faint">
                {linkText(r.link, r.series.title)}
                {r.read > 0 ? ` · ${r.read} read here` : ""}
                {sent ? ` · sent ch. ${sent.progress}` : ""}
              </span>
              {r.link?.how === "off" ? (
                <button type="button" className="pln-btn pln-btn-ghost" onClick={() => clearLink(a.id, r.series)}>
                  Track again
                </button>
              ) : (
                <>
                  <button type="button" className="pln-btn pln-btn-ghost" onClick={() => setFinding(r.series)}>
                    {r.link?.id !== null && r.link?.id !== undefined ? "Change…" : "Find…"}
                  </button>
                  <button type="button" className="pln-btn pln-btn-ghost" onClick={() => setLink(a.id, r.series, null)}>
                    Stop
                  </button>
                </>
              )}
            </li>
          );
        })}
      </ul>
      {visible.length > shown && (
        <button type="button" className="pln-btn pln-btn-ghost" onClick={() => setShown(shown + PAGE)}>
          Show {Math.min(PAGE, visible.length - shown)} more of {visible.length - shown}
        </button>
      )}
      {finding && <MatchDialog a={a} series={finding} onClose={() => setFinding(null)} />}
    </section>
  );
}
