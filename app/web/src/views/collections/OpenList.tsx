// One reading list or collection opened: its series in the chosen order, searchable, each removable.
import { counted } from "../../controls/format";
import { useState } from "react";
import { thumbnailUrl } from "../../catalog/covers";
import type { CatalogueSeries } from "../../catalog/types";
import { searchSeries, SERIES_SORTS, sortSeries, statusLabel, type SeriesSort } from "../../collections/model";
import type { CollectionsApi } from "../../collections/useCollections";
import { DropdownSelect } from "../../controls/DropdownSelect";
import { CoverImage } from "../../controls/CoverImage";
import { COLLECTIONS_SERIES_SORT_KEY } from "../../store/keys";
import { readText, writeText } from "../../store/storage";
import { shownSeries } from "./covers";

export type ListRef = { kind: "status" | "collection"; id: string };

export const EMPTY_STATUS_LIST = "Empty — set a series' status from Discover.";
export const EMPTY_COLLECTION = "Empty — add series from Discover.";

const storedSort = (): SeriesSort => {
  const v = readText(COLLECTIONS_SERIES_SORT_KEY);
  return SERIES_SORTS.some((s) => s.id === v) ? (v as SeriesSort) : "added";
};

const count = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

interface Props {
  api: CollectionsApi;
  list: ListRef;
  byId: ReadonlyMap<string, CatalogueSeries>;
  onBack: () => void;
  /** Opens the series in Discover; null where Discover is not offered. */
  onOpenSeries: ((id: string) => void) | null;
}

export function OpenList({ api, list, byId, onBack, onOpenSeries }: Props) {
  const [sort, setSortState] = useState(storedSort);
  const [query, setQuery] = useState("");
  const { status, collections } = api.data;
  const isStatus = list.kind === "status";
  const collection = isStatus ? null : collections.find((c) => c.id === list.id);
  const title = isStatus ? statusLabel(list.id) : collection?.name;
  const ids = isStatus ? Object.keys(status).filter((id) => status[id] === list.id) : (collection?.ids ?? []);
  const series = shownSeries(ids, byId).map(({ id, series: s }) => ({ ...s, catalogId: id }));
  const shown = searchSeries(sortSeries(series, sort, !isStatus), query);
  // A status list has no order of its own: "Title A–Z" takes the place of "Date added".
  const sorts = SERIES_SORTS.filter((s) => !(isStatus && s.id === "added"));
  const shownSort = isStatus && sort === "added" ? "title" : sort;
  const remove = (id: string) => (isStatus ? api.setStatus(id, null) : api.toggleInCollection(list.id, id));

  return (
    <section className="pln-coll-section" aria-label={title ?? ""}>
      <div className="pln-coll-head-row">
        <button type="button" className="pln-btn pln-btn-ghost pln-small" onClick={onBack}>
          Back
        </button>
        <h2 className="pln-coll-heading">
          {title} <span className="pln-coll-count">{series.length}</span>
        </h2>
        <input
          className="pln-input pln-coll-search"
          type="search"
          placeholder="Search this list…"
          aria-label="Search this list"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Escape") setQuery("");
          }}
        />
        <DropdownSelect
          value={shownSort}
          ariaLabel="Sort series by"
          size="sm"
          align="right"
          options={sorts.map((s) => ({ value: s.id, label: s.label }))}
          onChange={(v) => {
            setSortState(v as SeriesSort);
            writeText(COLLECTIONS_SERIES_SORT_KEY, String(v));
          }}
        />
      </div>
      {series.length === 0 ? (
        <p className="pln-coll-empty pln-dim">{isStatus ? EMPTY_STATUS_LIST : EMPTY_COLLECTION}</p>
      ) : shown.length === 0 ? (
        <p className="pln-coll-empty pln-dim">{`No series match “${query.trim()}”.`}</p>
      ) : (
        <ul className="pln-coll-grid pln-coll-series">
          {shown.map((s) => (
            <li key={s.catalogId} className="pln-coll-tile pln-coll-series-card">
              {typeof s.coverImage === "string" && s.coverImage ? (
                <CoverImage src={thumbnailUrl(s.coverImage)} className="pln-coll-series-cover" />
              ) : (
                <div className="pln-coll-series-cover" style={{ background: s.coverColor || s.tint || undefined }} />
              )}
              {onOpenSeries ? (
                <button type="button" className="pln-linkbtn pln-coll-name" onClick={() => onOpenSeries(s.catalogId)}>
                  {s.title}
                </button>
              ) : (
                <span className="pln-coll-name">{s.title}</span>
              )}
              <span className="pln-coll-meta pln-dim">{`${counted(count(s.vols), "vol")} · ${count(s.chaps)} ch`}</span>
              <button type="button" className="pln-btn pln-btn-ghost pln-small" onClick={() => remove(s.catalogId)}>
                Remove from this list
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
