// The reader search: a box that asks the service 250 ms after the last key once the text has 2 or more
// characters; Up and Down pick a result, Enter opens it (or the typed name), Escape closes the list.
import { useEffect, useId, useState, type KeyboardEvent } from "react";
import { searchReaders } from "../../profiles/service";
import type { SearchResult } from "../../profiles/types";
import { ProfilePicture } from "./ProfilePicture";
import "../../community/community.css";

export const SEARCH_MIN = 2;
export const SEARCH_DELAY_MS = 250;

type Found = { kind: "idle" } | { kind: "waiting" } | { kind: "failed" } | { kind: "shown"; rows: SearchResult[] };

export function ReaderSearch({ onOpen }: { onOpen: (name: string) => void }) {
  const [text, setText] = useState("");
  const [found, setFound] = useState<Found>({ kind: "idle" });
  const [open, setOpen] = useState(false);
  const [sel, setSel] = useState(-1);
  const listId = useId();
  const q = text.trim();

  useEffect(() => {
    setSel(-1);
    if (q.length < SEARCH_MIN) return setFound({ kind: "idle" });
    setFound({ kind: "waiting" });
    const stop = new AbortController();
    const timer = setTimeout(() => {
      searchReaders(q).then(
        (rows) => !stop.signal.aborted && setFound({ kind: "shown", rows }),
        () => !stop.signal.aborted && setFound({ kind: "failed" }),
      );
    }, SEARCH_DELAY_MS);
    return () => {
      clearTimeout(timer);
      stop.abort();
    };
  }, [q]);

  const rows = found.kind === "shown" ? found.rows : [];
  const choose = (name: string) => {
    setOpen(false);
    onOpen(name);
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      if (rows.length === 0) return;
      e.preventDefault();
      setOpen(true);
      const step = e.key === "ArrowDown" ? 1 : -1;
      setSel((s) => (s < 0 && step < 0 ? rows.length - 1 : (s + step + rows.length) % rows.length));
    } else if (e.key === "Enter") {
      e.preventDefault();
      if (sel >= 0 && rows[sel]) choose(rows[sel].username);
      else if (q.length >= SEARCH_MIN) choose(q);
    } else if (e.key === "Escape" && open && found.kind !== "idle") {
      e.preventDefault();
      e.stopPropagation();
      setOpen(false);
    }
  };

  const listShown = open && found.kind !== "idle";
  return (
    <div className="pln-rs">
      <input
        className="pln-input"
        type="search"
        role="combobox"
        aria-label="Find a reader by username"
        aria-expanded={listShown}
        aria-controls={listId}
        aria-autocomplete="list"
        aria-activedescendant={listShown && sel >= 0 ? `${listId}-${sel}` : undefined}
        placeholder="Find a reader by username"
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          setOpen(true);
        }}
        onFocus={() => setOpen(true)}
        onBlur={() => setOpen(false)}
        onKeyDown={onKey}
      />
      {listShown && (
        <ul id={listId} className="pln-rs-list" role="listbox" aria-label="Readers">
          {found.kind === "waiting" && <li className="pln-rs-note">Searching…</li>}
          {found.kind === "failed" && <li className="pln-rs-note">{`Press Enter to open ${q}'s profile.`}</li>}
          {found.kind === "shown" && rows.length === 0 && (
            <li className="pln-rs-note">No public profile with that name.</li>
          )}
          {rows.map((r, i) => (
            <li
              key={r.username}
              id={`${listId}-${i}`}
              role="option"
              aria-selected={i === sel}
              className="pln-rs-row"
              // Before the box's blur closes the list.
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => choose(r.username)}
            >
              <ProfilePicture image={r.image_url} username={r.username} size={28} />
              <span>{r.username}</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
