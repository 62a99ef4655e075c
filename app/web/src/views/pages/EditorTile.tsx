// One tile of the editor's grid: the page in its 2:3 frame, its marks, badges and caption.
import { memo } from "react";
import type { EditorPage } from "../../api/pageEdit";
import type { EditorChapter, EditorTile } from "../../pageEdit/editorModel";
import { isSpread } from "../../pageEdit/editorModel";
import { fitInFrame, PageImage, sideways } from "./PageImage";

interface Props {
  tile: EditorTile;
  page: EditorPage;
  pos: number;
  number: number | null;
  chapters: EditorChapter[];
  /** The tile's own page came from another chapter than the one it stands in now. */
  pageChapter: EditorChapter | undefined;
  ratio: number;
  selected: boolean;
  selecting: boolean;
  dimmed: boolean;
  flashing: boolean;
  onRatio: (src: number, ratio: number) => void;
  onMark: (id: number, shift: boolean) => void;
  onPreview: (id: number) => void;
}

const afterDot = (label: string) => label.slice(label.lastIndexOf("·") + 1).trim();

function caption(p: Props): { text: string; hint?: string } | null {
  const { tile, page, chapters, pageChapter } = p;
  const ch = chapters[tile.ch];
  if (chapters.length > 1 && pageChapter && ch !== pageChapter)
    return { text: `from ${afterDot(pageChapter.label)}`, hint: `Comes from ${pageChapter.label}` };
  if (tile.half) return { text: `of ${page.id + 1}` };
  if (p.pos !== tile.id) return { text: `was ${page.id + 1}` };
  return null;
}

function TileView(p: Props) {
  const { tile, page, chapters } = p;
  const box = fitInFrame(p.ratio);
  const turned = sideways(tile.rotate);
  const plain = tile.rotate === 0 && !tile.deleted;
  const side = tile.half === "left" ? "L" : "R";
  const more = caption(p);
  const hint =
    page.name +
    (tile.half ? ` (${tile.half} half)` : "") +
    (chapters.length > 1 && chapters[tile.ch] ? ` · ${chapters[tile.ch].label}` : "");
  return (
    <div
      className={[
        "pln-pe-tile",
        p.selected ? "pln-pe-on" : "",
        p.selecting ? "pln-pe-selecting" : "",
        tile.deleted ? "pln-pe-deleted" : "",
        p.dimmed ? "pln-pe-dim" : "",
        p.flashing ? "pln-pe-flash" : "",
      ]
        .filter(Boolean)
        .join(" ")}
      data-tile={tile.id}
      title={hint}
      aria-label={hint}
      aria-selected={p.selected}
      role="option"
      onClick={(e) => p.onMark(tile.id, e.shiftKey)}
      onDoubleClick={() => p.onPreview(tile.id)}
    >
      <div className="pln-pe-frame">
        <div
          className="pln-pe-page"
          style={{ ...box, transform: `rotate(${tile.rotate}deg)${turned ? " scale(0.6667)" : ""}` }}
        >
          <PageImage src={page.thumb} half={tile.half} crop={tile.crop} onRatio={(r) => p.onRatio(page.id, r)} />
        </div>
        {tile.deleted && <span className="pln-pe-cross" aria-hidden="true" />}
        <button
          type="button"
          className="pln-pe-mark"
          aria-label={p.selected ? "Unselect" : "Select"}
          aria-pressed={p.selected}
          onPointerDown={(e) => e.stopPropagation()}
          onClick={(e) => {
            e.stopPropagation();
            p.onMark(tile.id, e.shiftKey);
          }}
        >
          {p.selected ? "✓" : ""}
        </button>
        <button
          type="button"
          className="pln-pe-zoom"
          title="Preview"
          aria-label="Preview"
          onPointerDown={(e) => e.stopPropagation()}
          onClick={(e) => {
            e.stopPropagation();
            p.onPreview(tile.id);
          }}
        >
          ⌕
        </button>
        <span className="pln-pe-badges">
          {plain && tile.half && (
            <span className="pln-pe-badge" title={`The ${tile.half} half of page ${page.id + 1}`}>
              {side} ½
            </span>
          )}
          {plain && !tile.half && isSpread(page) && (
            <span className="pln-pe-badge" title="A two-page spread">
              2-page
            </span>
          )}
          {tile.crop && (
            <span className="pln-pe-badge" title="Cropped">
              crop
            </span>
          )}
          {tile.rotate !== 0 && <span className="pln-pe-badge">{tile.rotate}°</span>}
        </span>
      </div>
      <div className="pln-pe-caption">
        <span>{tile.deleted ? "deleted" : p.number === 1 ? "1 · cover" : String(p.number)}</span>
        {more && (
          <span className="pln-pe-caption-more" title={more.hint}>
            {more.text}
          </span>
        )}
      </div>
    </div>
  );
}

export const TileItem = memo(TileView);
