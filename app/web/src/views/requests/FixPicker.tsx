// The series a fix is for: searched in the catalogue by title key, then shown with a way to pick another.
import { idOf, type CatalogueSeries } from "../../catalog/types";
import { cleanInput, LIMITS } from "../../contrib/clean";
import { searchCatalogue } from "../../contrib/form";
import { CoverImage } from "../../controls/CoverImage";

interface Props {
  list: readonly CatalogueSeries[];
  picked: CatalogueSeries | null;
  query: string;
  error?: string;
  onQuery: (q: string) => void;
  onPick: (s: CatalogueSeries) => void;
  onChange: () => void;
}

export function FixPicker({ list, picked, query, error, onQuery, onPick, onChange }: Props) {
  if (picked)
    return (
      <div className="pln-contrib-picked">
        {typeof picked.coverImage === "string" && picked.coverImage && (
          <CoverImage src={picked.coverImage} className="pln-request-cover" />
        )}
        <div>
          <strong>{String(picked.title ?? "")}</strong>
          <p className="pln-dim">{String(picked.author ?? "") || "Unknown author"}</p>
        </div>
        <button type="button" className="pln-btn pln-btn-sm" onClick={onChange}>
          Change
        </button>
      </div>
    );
  const results = searchCatalogue(list, query);
  return (
    <div className="pln-request-field">
      <input
        id="pln-contrib-series"
        className="pln-input"
        placeholder="Search the catalog for the series to fix…"
        aria-label="Series to fix"
        value={query}
        onChange={(e) => onQuery(cleanInput(e.target.value, LIMITS.title))}
      />
      {error && <p className="pln-request-error">{error}</p>}
      {results && results.length === 0 && (
        <p className="pln-dim">Not in the catalog. Add it as a new series instead.</p>
      )}
      {results && results.length > 0 && (
        <ul className="pln-contrib-results">
          {results.map((s) => (
            <li key={idOf(s)}>
              <button type="button" className="pln-linkbtn" onClick={() => onPick(s)}>
                {String(s.title ?? "")}
                {s.author ? <span className="pln-dim"> · {String(s.author)}</span> : null}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
