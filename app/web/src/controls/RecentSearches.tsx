// The drop-down of recent searches under a search field; its buttons act on mouse press and keep the focus
// in the field.
import type { MouseEvent } from "react";

interface Props {
  items: string[];
  onPick: (text: string) => void;
  onRemove: (text: string) => void;
  onClear: () => void;
}

const keepFocus = (act: () => void) => (e: MouseEvent) => {
  e.preventDefault();
  act();
};

export function RecentSearches({ items, onPick, onRemove, onClear }: Props) {
  if (items.length === 0) return null;
  return (
    <div className="pln-recent" role="listbox" aria-label="Recent searches">
      <div className="pln-recent-head">
        <span>Recent searches</span>
        <button type="button" className="pln-recent-clear" onMouseDown={keepFocus(onClear)}>
          Clear
        </button>
      </div>
      {items.map((t) => (
        <div key={t} className="pln-recent-row" role="option" aria-selected="false">
          <button type="button" className="pln-recent-pick" onMouseDown={keepFocus(() => onPick(t))}>
            <span aria-hidden="true">🕘</span> {t}
          </button>
          <button
            type="button"
            className="pln-recent-remove"
            title="Remove from recent"
            aria-label="Remove from recent"
            onMouseDown={keepFocus(() => onRemove(t))}
          >
            ✕
          </button>
        </div>
      ))}
    </div>
  );
}
