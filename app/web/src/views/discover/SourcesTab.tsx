// The Sources tab: every installed source's copy of the series against the plan, and the pin that makes
// downloads use one of them.
import { openUrl } from "../../api/shell";
import { setSeriesPin, sourceName, type Pin } from "../../downloads/matching";
import { serverUrl } from "../../sources/suwayomi";
import { badgeOf, lineOf, mangaAddress } from "../../discover/sourceCompare";
import type { SourceRow } from "../../discover/useSourceRows";

interface Props {
  seriesId: string;
  rows: SourceRow[];
  pin: Pin | null;
  hasPlan: boolean;
  onRefresh: () => void;
  onPlugins: () => void;
}

const WHOLE_VOLUMES =
  "This source lists whole volumes rather than chapters, so it is compared volume by volume with the plan.";

function Row({
  row,
  seriesId,
  pinned,
  hasPlan,
}: {
  row: SourceRow;
  seriesId: string;
  pinned: boolean;
  hasPlan: boolean;
}) {
  const { source, match, listing } = row;
  const badge = badgeOf(row.state, row.comparison, hasPlan);
  const name = sourceName(source);
  return (
    <li className="pln-dsource" data-state={row.state} aria-label={name}>
      <div className="pln-dsource-head">
        <span className="pln-dsource-name">{name}</span>
        {badge && <span className="pln-dsource-badge">{badge}</span>}
        {listing?.wholeVolumes && (
          <span className="pln-dsource-mark" title={WHOLE_VOLUMES}>
            Whole volumes
          </span>
        )}
      </div>
      {listing && match && <p className="pln-dpanel-dim">{lineOf(listing, match.matchTitle)}</p>}
      {match && (
        <div className="pln-dsource-actions">
          <button
            type="button"
            className="pln-btn pln-btn-sm pln-btn-ghost"
            onClick={() => void openUrl(mangaAddress(match.url, source.base_url, serverUrl("/"), match.mangaId))}
          >
            View ↗
          </button>
          {!pinned && (
            <button
              type="button"
              className="pln-btn pln-btn-sm"
              onClick={() =>
                setSeriesPin(seriesId, {
                  sourceId: source.id,
                  sourceName: name,
                  mangaId: match.mangaId,
                  matchTitle: match.matchTitle,
                  url: match.url,
                })
              }
            >
              Use this source
            </button>
          )}
        </div>
      )}
    </li>
  );
}

export function SourcesTab({ seriesId, rows, pin, hasPlan, onRefresh, onPlugins }: Props) {
  if (rows.length === 0)
    return (
      <p className="pln-dpanel-dim">
        No sources installed in Suwayomi yet.{" "}
        <button type="button" className="pln-link" onClick={onPlugins}>
          Add one in Plugins
        </button>{" "}
        to compare them here.
      </p>
    );
  const pinnedRow = pin && rows.find((r) => r.source.id === pin.sourceId);
  return (
    <div className="pln-dsources">
      <div className="pln-dsources-head">
        <span>
          {rows.length} {rows.length === 1 ? "source" : "sources"}
          {pinnedRow ? ` · pinned to ${sourceName(pinnedRow.source)}` : ""}
        </span>
        {pinnedRow && (
          <button
            type="button"
            className="pln-btn pln-btn-sm pln-btn-ghost"
            onClick={() => setSeriesPin(seriesId, null)}
          >
            Unpin
          </button>
        )}
        <button type="button" className="pln-btn pln-btn-sm pln-btn-ghost" onClick={onRefresh}>
          Refresh
        </button>
      </div>
      <ul className="pln-dsource-list">
        {rows.map((r) => (
          <Row
            key={r.source.id}
            row={r}
            seriesId={seriesId}
            pinned={!!pinnedRow && pinnedRow === r}
            hasPlan={hasPlan}
          />
        ))}
      </ul>
    </div>
  );
}
