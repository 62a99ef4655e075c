// The library's series as a searchable, sortable list to choose one from (the tool views' left pane).
import { useMemo, useState } from "react";
import { CoverImage } from "../../controls/CoverImage";
import type { LibrarySeries } from "../../library/types";
import { compareTitles, counted } from "../../controls/format";
import "./seriesPicker.css";

export interface SeriesPickerProps {
  series: LibrarySeries[];
  coverOf: (s: LibrarySeries) => string;
  selectedPath: string | null;
  onChoose: (s: LibrarySeries) => void;
  busy?: boolean;
  listLabel: string;
}

type SortKey = "title" | "chapters";

/** The row's second line: volumes unless estimated, chapters unless the series has volume archives. */
export function seriesCounts(s: LibrarySeries): string {
  const parts: string[] = [];
  if (!s.volumesEstimated) parts.push(counted(s.vols, "vol"));
  if (!s.volumeArchives) parts.push(`${s.chapters} ch`);
  return parts.length ? parts.join(" · ") : `${s.chapters} ch`;
}

export function SeriesPicker({ series, coverOf, selectedPath, onChoose, busy = false, listLabel }: SeriesPickerProps) {
  const [search, setSearch] = useState("");
  const [sort, setSort] = useState<SortKey>("title");
  const [ascending, setAscending] = useState(true);

  const shown = useMemo(() => {
    const needle = search.trim().toLowerCase();
    const list = series.filter((s) => s.title.toLowerCase().includes(needle));
    const dir = ascending ? 1 : -1;
    return list.sort((a, b) =>
      sort === "title" ? dir * compareTitles(a.title, b.title) : dir * (a.chapters - b.chapters),
    );
  }, [series, search, sort, ascending]);

  return (
    <div className="pln-spick">
      <div className="pln-spick-head">Series</div>
      {series.length === 0 ? (
        <p className="pln-spick-empty">No series in your library yet.</p>
      ) : (
        <>
          <input
            className="pln-spick-search"
            type="search"
            placeholder="Search library…"
            aria-label="Search library"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          <div className="pln-spick-sort">
            <select aria-label="Sort series by" value={sort} onChange={(e) => setSort(e.target.value as SortKey)}>
              <option value="title">Title A–Z</option>
              <option value="chapters">Chapters</option>
            </select>
            <button
              type="button"
              className="pln-spick-dir"
              aria-label={ascending ? "Sort ascending" : "Sort descending"}
              title={ascending ? "Sort ascending" : "Sort descending"}
              onClick={() => setAscending((a) => !a)}
            >
              {ascending ? "↑" : "↓"}
            </button>
          </div>
          <div className="pln-spick-list" role="list" aria-label={listLabel}>
            {shown.length === 0 && <p className="pln-spick-empty">No matches.</p>}
            {shown.map((s) => {
              const selected = !!selectedPath && s.path === selectedPath;
              return (
                <div key={s.id} role="listitem">
                  <button
                    type="button"
                    className={`pln-spick-row${selected ? " pln-spick-on" : ""}`}
                    aria-current={selected || undefined}
                    disabled={busy && !selected}
                    onClick={() => onChoose(s)}
                  >
                    <CoverImage src={coverOf(s)} className="pln-cover-inline pln-spick-cover" />
                    <span className="pln-spick-text">
                      <span className="pln-spick-title">{s.title}</span>
                      <span className="pln-spick-meta">{seriesCounts(s)}</span>
                    </span>
                  </button>
                </div>
              );
            })}
          </div>
        </>
      )}
    </div>
  );
}
