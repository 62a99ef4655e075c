// One group of repeated pages: its badge and counts, the bulk picks, and a tile per page.
import type { DuplicateGroup, DuplicatePage } from "../../api/dedup";
import { counted } from "../../controls/format";
import { pageKey } from "../../dedup/dedupModel";

interface Props {
  group: DuplicateGroup;
  selection: ReadonlySet<string>;
  previewKey: string | null;
  onToggle: (p: DuplicatePage) => void;
  onPreview: (p: DuplicatePage) => void;
  onCopies: () => void;
  onAll: () => void;
}

export function GroupCard({ group, selection, previewKey, onToggle, onPreview, onCopies, onAll }: Props) {
  const readOnly = group.pages.filter((p) => !p.deletable).length;
  return (
    <section className="pln-dd-group" aria-label={`Group ${group.id + 1}`}>
      <header className="pln-dd-group-head">
        <span className={`pln-dd-badge pln-dd-badge-${group.kind}`}>
          {group.kind === "exact" ? "Identical" : "Similar"}
        </span>
        <span className="pln-dd-group-count">
          {`1 kept + ${counted(group.pages.length - 1, "copy", "copies")}`} · {counted(group.chapters, "chapter")}
        </span>
        {readOnly > 0 && (
          <span className="pln-dd-readonly" title="CBR/7z archives can't be rewritten, so these pages can't be deleted">
            🔒 {readOnly} read-only
          </span>
        )}
        <span className="pln-dd-spacer" />
        <button type="button" className="pln-dd-link" onClick={onCopies}>
          Select copies
        </button>
        <button type="button" className="pln-dd-link" onClick={onAll}>
          All
        </button>
      </header>
      <div className="pln-dd-tiles">
        {group.pages.map((p, i) => (
          <PageTile
            key={pageKey(p)}
            page={p}
            first={i === 0}
            selected={selection.has(pageKey(p))}
            previewed={previewKey === pageKey(p)}
            onToggle={() => onToggle(p)}
            onPreview={() => onPreview(p)}
          />
        ))}
      </div>
    </section>
  );
}

interface TileProps {
  page: DuplicatePage;
  first: boolean;
  selected: boolean;
  previewed: boolean;
  onToggle: () => void;
  onPreview: () => void;
}

/** The page as its tile names it: the file name without folders or extension ("001" of "Ch 1/001.png"). */
const pageCaption = (name: string) => name.replace(/^.*[\\/]/, "").replace(/\.[^.]+$/, "") || name;

function PageTile({ page, first, selected, previewed, onToggle, onPreview }: TileProps) {
  const cls = [
    "pln-dd-tile",
    previewed ? "pln-dd-previewed" : selected ? "pln-dd-selected" : "",
    selected ? "pln-dd-dim" : !page.deletable ? "pln-dd-locked" : "",
  ]
    .filter(Boolean)
    .join(" ");
  return (
    <div className={cls} title={`${page.chapter_label} · ${page.name}`}>
      <button
        type="button"
        className="pln-dd-frame"
        aria-label={`Preview ${page.chapter_label}, ${page.name}${first ? ", kept" : ""}`}
        onClick={onPreview}
      >
        {page.thumb && <img src={page.thumb} alt="" draggable={false} />}
      </button>
      {first && !selected && (
        <span className="pln-dd-keep" title="Kept: the copies are picked, this one stays">
          keep
        </span>
      )}
      {page.deletable ? (
        <button
          type="button"
          className={`pln-dd-check${selected ? " pln-dd-check-on" : ""}`}
          title={selected ? "Deselect" : "Select for deletion"}
          aria-label={`Select ${page.chapter_label} for deletion`}
          aria-pressed={selected}
          onClick={onToggle}
        >
          {selected ? "✓" : ""}
        </button>
      ) : (
        <span className="pln-dd-lock" title="Read-only (CBR/7z) — can't delete">
          🔒
        </span>
      )}
      {/* A long chapter name gives way; the page that tells two tiles apart stays. */}
      <span
        className={`pln-dd-label${selected ? " pln-dd-label-on" : ""}`}
        title={`${page.chapter_label} · ${pageCaption(page.name)}`}
      >
        <span className="pln-dd-label-chapter">{page.chapter_label}</span>
        <span className="pln-dd-label-page">{` · ${pageCaption(page.name)}`}</span>
      </span>
    </div>
  );
}
