// The chosen series: its header with the search and the delete control, then its chapters, each
// expanding into its page cards.
import { memo, useCallback, useDeferredValue } from "react";
import type { HistoryChapter, SavedPage } from "../../../api/translate";
import { plural } from "../../../controls/format";
import { chapterLabel, searchChapters, summaryLine } from "../../../translate/history/historyText";
import { PageCard } from "./PageCard";
import type { useSavedTranslations } from "../../../translate/history/useSavedTranslations";

type State = ReturnType<typeof useSavedTranslations>;

const Chapter = memo(function Chapter({
  chapter,
  open,
  toggle,
  save,
}: {
  chapter: HistoryChapter;
  open: boolean;
  toggle: (chapter: string) => void;
  save: State["save"];
}) {
  const key = chapter.chapter;
  const savePage = useCallback(
    (page: SavedPage, index: number, text: string | null) => save(key, page, index, text),
    [save, key],
  );
  const n = chapter.pages.length;
  return (
    <section className="pln-trh-chapter">
      <button type="button" className="pln-trh-chapter-row" aria-expanded={open} onClick={() => toggle(key)}>
        <span className={`pln-trh-arrow${open ? " pln-open" : ""}`} aria-hidden="true">
          ▸
        </span>
        <span className="pln-trh-chapter-label">{chapterLabel(key)}</span>
        <span className="pln-dim">{`${n} ${plural(n, "page")}`}</span>
      </button>
      {open &&
        chapter.pages.map((p) => (
          <PageCard key={`${p.page}|${p.source}|${p.target}|${p.engine}`} page={p} save={savePage} />
        ))}
    </section>
  );
});

export function DetailPane({ h }: { h: State }) {
  const query = useDeferredValue(h.search);
  const trimmed = query.trim();
  const shown = h.chapters ? searchChapters(h.chapters, query) : null;
  const matching = trimmed && shown ? shown.reduce((n, c) => n + c.pages.length, 0) : null;
  const s = h.series;
  return (
    <div className="pln-trh-detail">
      {s && (
        <header className="pln-trh-detail-head">
          <div className="pln-trh-detail-title">
            <h3 title={s.series}>{s.title}</h3>
            <p className="pln-dim">{summaryLine(s, matching)}</p>
          </div>
          <input
            type="search"
            className="pln-input pln-trh-search"
            placeholder="Search this series…"
            aria-label="Search the saved translations"
            value={h.search}
            onChange={(e) => h.setSearch(e.target.value)}
          />
          {h.confirming ? (
            <span className="pln-row">
              <button type="button" className="pln-btn pln-btn-ghost" onClick={() => h.setConfirming(false)}>
                Keep
              </button>
              <button type="button" className="pln-btn pln-btn-danger" onClick={() => void h.deleteSeries()}>
                {`Delete ${s.pages} pages`}
              </button>
            </span>
          ) : (
            <button
              type="button"
              className="pln-btn pln-btn-ghost"
              title="Delete this series' saved translations"
              onClick={() => h.setConfirming(true)}
            >
              Delete…
            </button>
          )}
        </header>
      )}
      <div className="pln-trh-detail-body">
        {h.selected && !shown && <p className="pln-dim">Loading…</p>}
        {shown && trimmed && shown.length === 0 && <p className="pln-dim">{`Nothing matches “${trimmed}”.`}</p>}
        {shown?.map((c) => (
          <Chapter
            key={c.chapter}
            chapter={c}
            open={!!trimmed || h.expanded.has(c.chapter)}
            toggle={h.toggle}
            save={h.save}
          />
        ))}
      </div>
    </div>
  );
}
