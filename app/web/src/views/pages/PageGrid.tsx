// The page editor's grid: a tile per page, a header per chapter when there are several, the drop gap while
// tiles are dragged and the selection rectangle.
import type { RefObject } from "react";
import { pagesWord } from "../../pageEdit/pagesText";
import type { PageEditorState } from "../../pageEdit/usePageEditor";
import { TileItem } from "./EditorTile";
import { marqueeStyle, useTileDrag } from "./useTileDrag";

export function PageGrid({ ed, grid }: { ed: PageEditorState; grid: RefObject<HTMLDivElement | null> }) {
  const { loadError, info, tiles, chapters, pages, numbers, sel, flash } = ed;
  const { drag, dragging, onPointerDown, dropBar } = useTileDrag(ed, grid);
  const selecting = sel.size > 0;
  let lastCh = -1;
  return (
    <div
      className={`pln-pe-grid${dragging ? " pln-pe-dragging" : ""}`}
      ref={grid}
      role="listbox"
      aria-multiselectable="true"
      aria-label="Pages"
      onPointerDown={onPointerDown}
    >
      {loadError ? (
        <p className="pln-pe-error" role="alert">
          {loadError}
        </p>
      ) : !info ? (
        <p className="pln-dim pln-pe-loading">Loading pages…</p>
      ) : (
        tiles.map((t, pos) => {
          let header = null;
          if (chapters.length > 1 && !t.deleted && t.ch !== lastCh) {
            lastCh = t.ch;
            const c = chapters[t.ch];
            const ofChapter = tiles.filter((x) => x.ch === t.ch && !x.deleted);
            header = (
              <div className="pln-pe-chapter" key={`h${pos}`}>
                <span className="pln-pe-chapter-label">{c.label}</span>
                {c.isNew && <span className="pln-pe-pill">NEW VOLUME</span>}
                <span className="pln-dim">{pagesWord(ofChapter.length)}</span>
                <button
                  type="button"
                  className="pln-btn pln-btn-ghost pln-small"
                  title="Select every page of this chapter"
                  onPointerDown={(e) => e.stopPropagation()}
                  onClick={() => ed.setSel(new Set(ofChapter.map((x) => x.id)))}
                >
                  Select chapter
                </button>
              </div>
            );
          }
          const page = pages[t.src];
          return [
            header,
            <TileItem
              key={t.id}
              tile={t}
              page={page}
              pos={pos}
              number={numbers[pos]}
              chapters={chapters}
              pageChapter={chapters.find((c) => c.orig === page.chapter)}
              ratio={ed.ratioOf(t)}
              selected={sel.has(t.id)}
              selecting={selecting}
              dimmed={drag?.kind === "tile" && !!drag.ids?.has(t.id)}
              flashing={flash === t.id}
              onRatio={ed.onRatio}
              onMark={ed.mark}
              onPreview={ed.setPreview}
            />,
          ];
        })
      )}
      {dropBar && <span className="pln-pe-gap" style={dropBar} aria-hidden="true" />}
      {drag?.kind === "marquee" && drag.moved && grid.current && (
        <span className="pln-pe-marquee" style={marqueeStyle(drag, grid.current)} aria-hidden="true" />
      )}
    </div>
  );
}
