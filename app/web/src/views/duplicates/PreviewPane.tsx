// The large picture of the previewed page, with its selection toggle.
import type { DuplicatePage } from "../../api/dedup";

interface Props {
  page: DuplicatePage;
  image: string;
  loading: boolean;
  selected: boolean;
  floating: boolean;
  width: number;
  onToggle: () => void;
  onClose: () => void;
}

export function PreviewPane({ page, image, loading, selected, floating, width, onToggle, onClose }: Props) {
  return (
    <aside
      className={`pln-dd-preview${floating ? " pln-dd-preview-float" : ""}`}
      style={{ width }}
      aria-label="Page preview"
    >
      <header className="pln-dd-preview-head">
        <span className="pln-dd-preview-title">
          <strong>{page.chapter_label}</strong> <span>{page.name}</span>
        </span>
        <button
          type="button"
          className="pln-dd-close"
          aria-label="Close preview"
          title="Close preview"
          onClick={onClose}
        >
          ✕
        </button>
      </header>
      <div className="pln-dd-preview-image">
        {loading ? (
          <span className="pln-dd-faint">Loading…</span>
        ) : image ? (
          <img src={image} alt={`${page.chapter_label}, ${page.name}`} />
        ) : (
          <span className="pln-dd-faint">Couldn't load this page.</span>
        )}
      </div>
      {page.deletable ? (
        <button
          type="button"
          className={`pln-dd-preview-pick${selected ? " pln-dd-preview-picked" : ""}`}
          onClick={onToggle}
        >
          {selected ? "✓ Selected for deletion" : "Select for deletion"}
        </button>
      ) : (
        <span className="pln-dd-readonly">🔒 Read-only (CBR/7z) — can't delete</span>
      )}
    </aside>
  );
}
