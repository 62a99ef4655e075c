// A view's search field: a clear button while it has focus and text, and the recent searches of its area while
// it has focus and none. A query is kept in the recent list when the field is left or a recent one is picked.
import { useRef, useState, type CSSProperties } from "react";
import { addRecent, clearRecent, readRecent, removeRecent } from "../../browse/recentSearches";
import { RecentSearches } from "../../controls/RecentSearches";

interface Props {
  area: string;
  query: string;
  setQuery: (q: string) => void;
  placeholder: string;
  label: string;
  title?: string;
  id?: string;
  style?: CSSProperties;
  /** Whether leaving the field keeps its query (Discover keeps only queries with results). */
  keepOnLeave?: boolean;
}

export function SearchWithRecent(p: Props) {
  const input = useRef<HTMLInputElement>(null);
  const [focused, setFocused] = useState(false);
  const [recent, setRecent] = useState(() => readRecent(p.area));
  return (
    <div className={`pln-search${p.query ? " pln-has-query" : ""}`} style={p.style}>
      <span className="pln-search-icon" aria-hidden="true">
        ⌕
      </span>
      <input
        ref={input}
        id={p.id}
        data-view-search=""
        type="search"
        placeholder={p.placeholder}
        aria-label={p.label}
        title={p.title}
        autoComplete="off"
        value={p.query}
        onChange={(e) => p.setQuery(e.target.value)}
        onFocus={() => setFocused(true)}
        onBlur={() => {
          setFocused(false);
          if (p.query.trim() && (p.keepOnLeave ?? true)) setRecent(addRecent(p.area, p.query));
        }}
      />
      {p.query && focused && (
        <button
          type="button"
          className="pln-search-clear"
          aria-label="Clear search"
          title="Clear search"
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => {
            p.setQuery("");
            input.current?.focus();
          }}
        >
          ✕
        </button>
      )}
      {focused && !p.query.trim() && (
        <RecentSearches
          items={recent}
          onPick={(t) => {
            p.setQuery(t);
            setRecent(addRecent(p.area, t));
          }}
          onRemove={(t) => setRecent(removeRecent(p.area, t))}
          onClear={() => setRecent(clearRecent(p.area))}
        />
      )}
    </div>
  );
}
