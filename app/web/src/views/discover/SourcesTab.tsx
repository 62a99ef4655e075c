// The Sources tab: every installed source's copy of the series against the plan, and the pin that makes
// downloads use one of them.
import { useState } from "react";
import { openUrl } from "../../api/shell";
import type { CatalogueSeries } from "../../catalog/types";
import { ModalActions } from "../../controls/ModalActions";
import { ModalCard } from "../../controls/ModalCard";
import type { Volume } from "../../discover/planModel";
import { OtherMatches } from "./OtherMatches";
import { setSeriesPin, sourceName, type Pin } from "../../downloads/matching";
import { serverUrl } from "../../sources/suwayomi";
import { badgeOf, lineOf, mangaAddress, numberText } from "../../discover/sourceCompare";
import type { SourceRow } from "../../discover/useSourceRows";

interface Props {
  seriesId: string;
  series: CatalogueSeries;
  plan: readonly Volume[];
  rows: SourceRow[];
  pin: Pin | null;
  hasPlan: boolean;
  onRefresh: () => void;
  onPlugins: () => void;
}

const WHOLE_VOLUMES = "This source lists the series as whole volumes, not chapters. Each one downloads as that volume.";

const numbers = (ns: readonly number[]) => ns.map(numberText).join(", ");

/** The comparison in full: what the source lacks of the plan and what it has beyond it. */
function Details({ row, badge, onClose }: { row: SourceRow; badge: string | null; onClose: () => void }) {
  const c = row.comparison!;
  const name = sourceName(row.source);
  return (
    <ModalCard className="pln-modal pln-dsource-details" onClose={onClose}>
      {(titleId) => (
        <>
          <h2 id={titleId}>{name}</h2>
          {badge && <p className="pln-dsource-badge">{badge}</p>}
          {row.listing && row.match && <p className="pln-dpanel-dim">{lineOf(row.listing, row.match.matchTitle)}</p>}
          {c.missing.length > 0 && (
            <p>
              {c.missingVolumes !== null ? `Missing (${c.missingVolumes} volumes): ch. ` : "Missing: ch. "}
              {numbers(c.missing)}
            </p>
          )}
          {c.extra.length > 0 && <p>Not in the plan: ch. {numbers(c.extra)}</p>}
          <ModalActions
            start={
              <button type="button" className="pln-btn" onClick={onClose}>
                Close
              </button>
            }
          />
        </>
      )}
    </ModalCard>
  );
}

interface RowProps {
  row: SourceRow;
  seriesId: string;
  series: CatalogueSeries;
  plan: readonly Volume[];
  pinned: boolean;
  hasPlan: boolean;
}

function Row({ row, seriesId, series, plan, pinned, hasPlan }: RowProps) {
  const { source, match, listing } = row;
  const badge = badgeOf(row.state, row.comparison, hasPlan);
  const name = sourceName(source);
  const [details, setDetails] = useState(false);
  const [others, setOthers] = useState(false);
  const differs = !!row.comparison && (row.comparison.missing.length > 0 || row.comparison.extra.length > 0);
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
          {differs && (
            <button type="button" className="pln-btn pln-btn-sm pln-btn-ghost" onClick={() => setDetails(true)}>
              Details
            </button>
          )}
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
      {row.state !== "checking" && (
        <button
          type="button"
          className="pln-btn pln-btn-sm pln-btn-ghost"
          aria-expanded={others}
          onClick={() => setOthers(!others)}
        >
          {match ? "Other matches" : "Search by name"}
        </button>
      )}
      {others && (
        <OtherMatches
          source={source}
          series={series}
          seriesId={seriesId}
          plan={plan}
          current={match?.mangaId ?? null}
        />
      )}
      {details && <Details row={row} badge={badge} onClose={() => setDetails(false)} />}
    </li>
  );
}

export function SourcesTab({ seriesId, series, plan, rows, pin, hasPlan, onRefresh, onPlugins }: Props) {
  if (rows.length === 0)
    return (
      <p className="pln-dpanel-dim">
        No sources installed in Suwayomi yet. Add one in{" "}
        <button type="button" className="pln-link" onClick={onPlugins}>
          Plugins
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
            series={series}
            plan={plan}
            pinned={!!pinnedRow && pinnedRow === r}
            hasPlan={hasPlan}
          />
        ))}
      </ul>
    </div>
  );
}
