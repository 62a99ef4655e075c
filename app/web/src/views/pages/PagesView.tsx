// The Pages view: a series on the left, its editable files as cards, one opened or several picked together.
import { useEffect, useMemo, useState } from "react";
import { pageEditHistory, pageEditUnits, type EditUnit, type PageEditRecord } from "../../api/pageEdit";
import { imageSrc } from "../../api/pages";
import { SeriesPicker } from "../shared/SeriesPicker";
import { SelectionBar, SelectionButton } from "../../controls/SelectionBar";
import { coverChoice } from "../../covers/useCoverMap";
import { useLibraryRoot, usePages } from "../../frameState/context";
import type { LibrarySeries } from "../../library/types";
import { errorText } from "../../transport/errors";
import { HistoryDrawer } from "./HistoryDrawer";
import { filesWord, pickLabel } from "../../pageEdit/pagesText";
import "../../browse/browse.css";
import "./pages.css";

type Sort = "reading" | "name";
const nameOrder = new Intl.Collator(undefined, { numeric: true });

/** The units in the chosen order (reversed on demand), kept when their label holds the filter text. */
export function shownUnits(units: readonly EditUnit[], filter: string, sort: Sort, reversed: boolean): EditUnit[] {
  const needle = filter.trim().toLowerCase();
  const list = units.filter((u) => u.label.toLowerCase().includes(needle));
  if (sort === "name") list.sort((a, b) => nameOrder.compare(a.label, b.label));
  return reversed ? list.reverse() : list;
}

/** The picked units' indices, merged and ascending, with the label the editor shows. */
export function pickedTarget(units: readonly EditUnit[], picked: ReadonlySet<string>) {
  const chosen = units.filter((u) => picked.has(unitKey(u)));
  const indices = [...new Set(chosen.flatMap((u) => u.indices))].sort((a, b) => a - b);
  return { indices, label: pickLabel(chosen.map((u) => u.label)) };
}

const unitKey = (u: EditUnit) => u.indices.join(",");

export default function PagesView() {
  const { library, covers } = useLibraryRoot();
  const host = usePages();
  const revision = host?.revision ?? 0;
  const [series, setSeries] = useState<LibrarySeries | null>(null);
  const [units, setUnits] = useState<EditUnit[] | null>(null);
  const [error, setError] = useState("");
  const [filter, setFilter] = useState("");
  const [sort, setSort] = useState<Sort>("reading");
  const [reversed, setReversed] = useState(false);
  const [picked, setPicked] = useState<Set<string>>(() => new Set());
  const [history, setHistory] = useState<PageEditRecord[]>([]);
  const [drawer, setDrawer] = useState(false);
  const [historyTick, setHistoryTick] = useState(0);
  const [chosenTick, setChosenTick] = useState(0);

  const withFolders = useMemo(() => library.source.filter((s) => !!s.path), [library.source]);

  useEffect(() => {
    let alive = true;
    pageEditHistory().then(
      (h) => alive && setHistory(Array.isArray(h) ? h : []),
      () => alive && setHistory([]),
    );
    return () => {
      alive = false;
    };
  }, [revision, historyTick]);

  const path = series?.path ?? "";
  useEffect(() => {
    if (!path) return;
    let alive = true;
    pageEditUnits(path).then(
      (list) => {
        if (!alive) return;
        setUnits(list);
        setError("");
      },
      (e) => {
        if (!alive) return;
        setUnits([]);
        setError(errorText(e));
      },
    );
    return () => {
      alive = false;
    };
  }, [path, revision, chosenTick]);

  const choose = (s: LibrarySeries) => {
    setSeries(s);
    setChosenTick((t) => t + 1);
    setUnits(null);
    setError("");
    setFilter("");
    setPicked(new Set());
  };

  const open = (indices: number[], label: string) => {
    if (!series?.path) return;
    host?.openEditor({ path: series.path, indices, title: `${series.title} · ${label}`, label, series });
  };

  const togglePick = (u: EditUnit) =>
    setPicked((s) => {
      const next = new Set(s);
      const k = unitKey(u);
      if (next.has(k)) next.delete(k);
      else next.add(k);
      return next;
    });

  const list = units ?? [];
  const shown = shownUnits(list, filter, sort, reversed);
  const many = list.length > 1;
  const picking = picked.size > 0;
  const coverOf = (s: LibrarySeries) => coverChoice(s, s.path ? covers[s.path] : undefined).coverImage;

  const editPicked = () => {
    const t = pickedTarget(list, picked);
    setPicked(new Set());
    open(t.indices, t.label);
  };

  return (
    <div className="pln-pages">
      <header className="pln-pages-head">
        <div>
          <h1>Page editor</h1>
          <p className="pln-dim">
            Open a volume or chapter to reorder, delete or rotate its pages, or pick a new cover.
          </p>
        </div>
        {history.length > 0 && (
          <button type="button" className="pln-btn" onClick={() => setDrawer(true)}>
            History <span className="pln-pages-count">{history.length}</span>
          </button>
        )}
      </header>
      <div className="pln-pages-body">
        <div className="pln-pages-left">
          <SeriesPicker
            series={withFolders}
            coverOf={coverOf}
            selectedPath={series?.path ?? null}
            onChoose={choose}
            listLabel="Series to edit"
          />
        </div>
        <main className="pln-pages-main">
          {!series ? (
            <div className="pln-pages-empty">
              {withFolders.length === 0 ? (
                <h2>Add a series to your library first</h2>
              ) : (
                <>
                  <h2>Pick a series to edit its pages</h2>
                  <ol>
                    <li>Pick a series on the left</li>
                    <li>Open a volume or chapter — or pick several to edit together</li>
                    <li>Reorder, rotate, split, crop or delete pages, then save</li>
                  </ol>
                </>
              )}
            </div>
          ) : (
            <>
              <div className="pln-pages-top">
                <nav className="pln-pages-crumbs" aria-label="Breadcrumb">
                  <button type="button" className="pln-link-btn" onClick={() => setSeries(null)}>
                    Pages
                  </button>
                  <span className="pln-dim">/</span>
                  <span className="pln-pages-series">{series.title}</span>
                </nav>
                {units && <span className="pln-pages-chip">{filesWord(list.length)}</span>}
                <span className="pln-pe-spacer" />
                {many && (
                  <>
                    <input
                      className="pln-input pln-pages-filter"
                      type="search"
                      placeholder="Filter files…"
                      aria-label="Filter files"
                      data-view-search=""
                      value={filter}
                      onChange={(e) => setFilter(e.target.value)}
                    />
                    <select aria-label="Sort files by" value={sort} onChange={(e) => setSort(e.target.value as Sort)}>
                      <option value="reading">Reading order</option>
                      <option value="name">Name</option>
                    </select>
                    <button
                      type="button"
                      className="pln-spick-dir"
                      aria-label={reversed ? "Descending" : "Ascending"}
                      title={reversed ? "Descending" : "Ascending"}
                      onClick={() => setReversed((r) => !r)}
                    >
                      {reversed ? "↓" : "↑"}
                    </button>
                  </>
                )}
              </div>
              {error && (
                <p className="pln-pages-alert" role="alert">
                  {error}
                </p>
              )}
              {units === null ? (
                <p className="pln-dim">Loading…</p>
              ) : list.length === 0 && !error ? (
                <p className="pln-dim">No editable files found in this series.</p>
              ) : (
                <div className={`pln-pages-grid${picking ? " pln-pages-picking" : ""}`}>
                  {shown.map((u) => {
                    const k = unitKey(u);
                    const on = picked.has(k);
                    return (
                      <div key={k} className={`pln-pages-card${on ? " pln-pages-picked" : ""}`}>
                        <button
                          type="button"
                          className="pln-pages-open"
                          title={
                            u.convert ? `${u.label} — RAR/7z, saving converts it to CBZ` : `Edit pages of ${u.label}`
                          }
                          onClick={() => (picking ? togglePick(u) : open(u.indices, u.label))}
                        >
                          <span className="pln-pages-thumb">
                            {u.thumb && <img src={imageSrc(u.thumb)} alt="" loading="lazy" />}
                            {u.convert && <span className="pln-pages-badge">RAR → CBZ</span>}
                          </span>
                          <span className="pln-pages-label">{u.label}</span>
                          {u.indices.length > 1 && (
                            <span className="pln-dim pln-small">{u.indices.length} chapters</span>
                          )}
                        </button>
                        {many && (
                          <input
                            type="checkbox"
                            className="pln-pages-pick"
                            checked={on}
                            title={on ? "Unpick" : "Pick to edit together with other files"}
                            aria-label={on ? `Unpick ${u.label}` : `Pick ${u.label}`}
                            onChange={() => togglePick(u)}
                          />
                        )}
                      </div>
                    );
                  })}
                </div>
              )}
              {picking && (
                <div className="pln-pages-selbar">
                  <SelectionBar
                    count={picked.size}
                    noun={filesWord(picked.size).replace(/^\d+ /, "")}
                    onClear={() => setPicked(new Set())}
                  >
                    <SelectionButton
                      label={picked.size === 1 ? "Edit pages" : "Edit together"}
                      tone="primary"
                      title={picked.size > 1 ? "Move pages between them, or merge one into another" : undefined}
                      onClick={editPicked}
                    />
                  </SelectionBar>
                </div>
              )}
            </>
          )}
        </main>
      </div>
      {drawer && (
        <HistoryDrawer
          history={history}
          onClose={() => setDrawer(false)}
          onChanged={() => setHistoryTick((t) => t + 1)}
        />
      )}
    </div>
  );
}
