// The library to start a room on: sorted by title, filtered by title key, moved through with the arrow keys.
import { useMemo, useState, type KeyboardEvent } from "react";
import type { LibrarySeries } from "../../library/types";
import { pickerRows } from "../../social/startRoom";

interface Props {
  library: readonly LibrarySeries[];
  onPick: (s: LibrarySeries) => void;
  onClose: () => void;
}

export function LibraryPicker({ library, onPick, onClose }: Props) {
  const [typed, setTyped] = useState("");
  const [at, setAt] = useState(0);
  const rows = useMemo(() => pickerRows(library, typed), [library, typed]);
  const sel = Math.min(at, rows.length - 1);
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      if (rows.length) setAt((sel + (e.key === "ArrowDown" ? 1 : rows.length - 1)) % rows.length);
    } else if (e.key === "Enter") {
      e.preventDefault();
      if (rows[sel]) onPick(rows[sel]);
    } else if (e.key === "Escape") {
      e.stopPropagation();
      onClose();
    }
  };
  return (
    <div className="pln-social-picker">
      <input
        className="pln-input"
        aria-label="Find a series in your library"
        placeholder="Find a series in your library"
        autoFocus
        value={typed}
        role="combobox"
        aria-expanded="true"
        aria-controls="pln-social-picker-list"
        aria-activedescendant={rows[sel] ? `pln-social-pick-${sel}` : undefined}
        onChange={(e) => {
          setTyped(e.target.value);
          setAt(0);
        }}
        onKeyDown={onKey}
      />
      <ul id="pln-social-picker-list" role="listbox" aria-label="Series">
        {rows.map((s, i) => (
          <li
            key={s.id || s.title}
            id={`pln-social-pick-${i}`}
            role="option"
            aria-selected={i === sel}
            className={i === sel ? "pln-on" : undefined}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => onPick(s)}
          >
            {s.title}
          </li>
        ))}
      </ul>
    </div>
  );
}
