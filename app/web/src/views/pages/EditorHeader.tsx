// The page editor's head: where it is, the page count, Reset / Cancel / Save, the save's progress, the
// notices, and the tools row above the grid.
import { NoticeLine } from "../../controls/NoticeLine";
import { emptiedBanner, pagesWord } from "../../pageEdit/pagesText";
import type { PageEditorState } from "../../pageEdit/usePageEditor";

export function EditorHeader({ ed }: { ed: PageEditorState }) {
  const { target, info, kept, deleted, dirty, saving, editable, progress, emptied, spreads, rtl, sel, tiles } = ed;
  const headerTitle = target.series?.title || "Pages";
  const barFill = progress && progress.total > 0 ? progress.done / progress.total : 0.08;
  return (
    <>
      <header className="pln-pe-head">
        <div className="pln-pe-crumbs">
          <span className="pln-pe-series">{headerTitle}</span>
          <span className="pln-dim">/</span>
          <span className="pln-pe-label">{target.label || target.title}</span>
          {info && (
            <span className="pln-pe-chip">
              {pagesWord(kept)}
              {deleted > 0 && (
                <>
                  {" · "}
                  <span className="pln-pe-danger">{deleted} to delete</span>
                </>
              )}
            </span>
          )}
        </div>
        <div className="pln-pe-actions">
          {dirty && (
            <button type="button" className="pln-btn pln-btn-ghost" disabled={saving} onClick={ed.reset}>
              Reset
            </button>
          )}
          <button type="button" className="pln-btn" disabled={saving} onClick={() => void ed.cancel()}>
            Cancel
          </button>
          <button
            type="button"
            className="pln-btn pln-btn-accent"
            disabled={!dirty || !editable || saving}
            onClick={() => void ed.save()}
          >
            {saving
              ? progress && progress.total > 0
                ? `Saving ${progress.done}/${progress.total}…`
                : "Saving…"
              : "Save"}
          </button>
        </div>
      </header>
      {saving && (
        <div className="pln-pe-bar" role="progressbar" aria-label="Saving">
          <div style={{ width: `${Math.min(1, barFill) * 100}%` }} />
        </div>
      )}
      {info && !editable && <NoticeLine tone="warning">{info.reason}</NoticeLine>}
      {emptied.length > 0 && (
        <div className="pln-pe-banner pln-pe-banner-danger" role="alert">
          {emptiedBanner(emptied)}
        </div>
      )}
      {info?.note && <div className="pln-pe-banner">{info.note}</div>}
      {info && editable && (
        <div className="pln-pe-tools">
          <span className="pln-dim">
            Click to select · drag to reorder · <kbd>⇧</kbd> + click selects a run · double-click or{" "}
            <span aria-label="the magnifier">⌕</span> to preview
          </span>
          <span className="pln-pe-spacer" />
          {spreads.length > 0 && (
            <>
              <button
                type="button"
                className="pln-btn pln-small"
                title={`Split every two-page spread into two pages, ${rtl ? "right" : "left"} half first`}
                onClick={ed.splitAllSpreads}
              >
                Split double pages ({spreads.length})
              </button>
              <button
                type="button"
                className="pln-btn pln-btn-ghost pln-small"
                title="Which half comes first when splitting — right first for manga (right to left)"
                onClick={() => ed.setOrder(!rtl)}
              >
                {rtl ? "Right half first" : "Left half first"}
              </button>
            </>
          )}
          {sel.size < tiles.length && (
            <button type="button" className="pln-btn pln-btn-ghost pln-small" onClick={ed.selectAll}>
              Select all
            </button>
          )}
        </div>
      )}
    </>
  );
}
