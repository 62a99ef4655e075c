// Chooses which series folders of a library folder come in: all of them, or the ones ticked.
import { useEffect, useMemo, useState } from "react";
import { listSubfolders } from "../../api/library";
import { errorText } from "../../transport/errors";

const NETWORK_NOTE_OVER = 200;

export interface SeriesPickerProps {
  folder: string;
  initial?: string[] | null;
  startPicking?: boolean;
  saveLabel?: string;
  onSave: (names: string[] | null) => void;
  onCancel: () => void;
  onBack?: () => void;
}

export function SeriesPicker({
  folder,
  initial = null,
  startPicking = false,
  saveLabel = "Save",
  onSave,
  onCancel,
  onBack,
}: SeriesPickerProps) {
  const [folders, setFolders] = useState<string[] | null>(null);
  const [failure, setFailure] = useState("");
  const [mode, setMode] = useState<"all" | "pick">(initial || startPicking ? "pick" : "all");
  const [picked, setPicked] = useState<Set<string>>(() => new Set(initial ?? []));
  const [search, setSearch] = useState("");

  useEffect(() => {
    let alive = true;
    setFolders(null);
    setFailure("");
    listSubfolders(folder).then(
      (list) => alive && setFolders(Array.isArray(list) ? list : []),
      (e) => {
        if (!alive) return;
        setFolders([]);
        setFailure(errorText(e));
      },
    );
    return () => {
      alive = false;
    };
  }, [folder]);

  const needle = search.trim().toLowerCase();
  const shown = useMemo(() => (folders ?? []).filter((f) => f.toLowerCase().includes(needle)), [folders, needle]);
  const chosen = (folders ?? []).filter((f) => picked.has(f));
  const canSave = folders !== null && !failure && (mode === "all" || chosen.length > 0);
  const tickShown = (on: boolean) =>
    setPicked((s) => {
      const next = new Set(s);
      for (const f of shown) {
        if (on) next.add(f);
        else next.delete(f);
      }
      return next;
    });
  const toggle = (f: string) =>
    setPicked((s) => {
      const next = new Set(s);
      if (next.has(f)) next.delete(f);
      else next.add(f);
      return next;
    });

  return (
    <div className="pln-picker">
      <div className="pln-picker-path">{folder}</div>
      <div className="pln-picker-modes" role="radiogroup" aria-label="Which series">
        <button
          type="button"
          role="radio"
          aria-checked={mode === "all"}
          className="pln-picker-mode"
          onClick={() => setMode("all")}
        >
          <span className="pln-picker-mode-name">All series</span>
          <span className="pln-picker-mode-note">{folders === null ? "Counting…" : `${folders.length} folders`}</span>
        </button>
        <button
          type="button"
          role="radio"
          aria-checked={mode === "pick"}
          className="pln-picker-mode"
          onClick={() => setMode("pick")}
        >
          <span className="pln-picker-mode-name">Only some</span>
          <span className="pln-picker-mode-note">
            {mode === "pick" ? `${chosen.length} chosen` : "Pick from the list"}
          </span>
        </button>
      </div>
      {mode === "pick" && (
        <>
          <div className="pln-picker-tools">
            <input
              className="pln-input"
              type="search"
              placeholder="Search series"
              aria-label="Search series"
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
            <button type="button" className="pln-btn pln-btn-ghost" onClick={() => tickShown(true)}>
              {needle ? "Tick shown" : "All"}
            </button>
            <button type="button" className="pln-btn pln-btn-ghost" onClick={() => tickShown(false)}>
              {needle ? "Untick shown" : "None"}
            </button>
          </div>
          <div className="pln-picker-list">
            {folders === null ? (
              <p className="pln-picker-empty">Listing the folders…</p>
            ) : shown.length === 0 ? (
              <p className="pln-picker-empty">
                {folders.length ? "No folder matches." : "This folder has no subfolders."}
              </p>
            ) : (
              shown.map((f) => (
                <label key={f} className="pln-picker-row">
                  <input type="checkbox" checked={picked.has(f)} onChange={() => toggle(f)} />
                  <span>{f}</span>
                </label>
              ))
            )}
          </div>
        </>
      )}
      {mode === "all" && folders !== null && folders.length > NETWORK_NOTE_OVER && (
        <p className="pln-picker-note">
          {`Reading ${folders.length} series over the network takes a few minutes the first time. You can stop the scan from the sidebar.`}
        </p>
      )}
      {failure && (
        <p className="pln-picker-failure" role="alert">
          {failure}
        </p>
      )}
      <div className="pln-picker-actions">
        {onBack && (
          <button type="button" className="pln-btn pln-btn-ghost" onClick={onBack}>
            ← Back
          </button>
        )}
        <span className="pln-picker-spacer" />
        <button type="button" className="pln-btn pln-btn-ghost" onClick={onCancel}>
          Cancel
        </button>
        <button
          type="button"
          className="pln-btn pln-btn-accent"
          disabled={!canSave}
          onClick={() => onSave(mode === "all" ? null : chosen)}
        >
          {mode === "pick" && chosen.length > 0 ? `${saveLabel} · ${chosen.length}` : saveLabel}
        </button>
      </div>
    </div>
  );
}
