// The run history of a tool view (Organize, Optimize): each run listed with an inline undo confirmation.
import { useEffect, useState, type KeyboardEvent, type ReactNode } from "react";
import { useModalDialog } from "./focusTrap";

export interface HistoryEntry {
  id: string | number;
  title: string;
  /** When the run ended: milliseconds since the epoch or an ISO date text. */
  at: number | string;
}

export interface HistoryDialogProps<E extends HistoryEntry> {
  history: readonly E[];
  onUndo: (entry: E) => void;
  onClose: () => void;
  heading?: ReactNode;
  note?: ReactNode;
  meta?: (entry: E) => ReactNode;
  emptyText?: ReactNode;
  confirmText?: (entry: E) => ReactNode;
}

const localDateTime = (at: number | string) => {
  const d = new Date(at);
  return Number.isNaN(d.getTime()) ? "" : d.toLocaleString();
};

export function HistoryDialog<E extends HistoryEntry>({
  history,
  onUndo,
  onClose,
  heading,
  note,
  meta,
  emptyText,
  confirmText,
}: HistoryDialogProps<E>) {
  const { titleId, dialogProps } = useModalDialog();
  const [confirming, setConfirming] = useState<E["id"] | null>(null);
  const empty = history.length === 0;

  // Nothing to list and nothing to say about it: the dialog has no purpose.
  useEffect(() => {
    if (empty && emptyText == null) onClose();
  }, [empty, emptyText, onClose]);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== "Escape") return;
    e.preventDefault();
    e.stopPropagation();
    if (confirming != null) setConfirming(null);
    else onClose();
  };

  return (
    <div
      className="pln-modal-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div {...dialogProps} className="pln-modal pln-history" onKeyDown={onKeyDown}>
        <div className="pln-confirm-eyebrow">History · {history.length}</div>
        <h2 id={titleId} className="pln-confirm-title">
          {heading}
        </h2>
        {note != null && <p className="pln-confirm-body">{note}</p>}
        {empty && emptyText != null && <p className="pln-history-empty">{emptyText}</p>}
        {!empty && (
          <ul className="pln-history-list">
            {history.map((entry) => (
              <li key={entry.id} className="pln-history-row">
                <div className="pln-history-line">
                  <div className="pln-history-text">
                    <span className="pln-history-title">{entry.title}</span>
                    <span className="pln-history-meta">{meta ? meta(entry) : localDateTime(entry.at)}</span>
                  </div>
                  {confirming !== entry.id && (
                    <button type="button" className="pln-btn pln-btn-ghost" onClick={() => setConfirming(entry.id)}>
                      Undo
                    </button>
                  )}
                </div>
                {confirming === entry.id && (
                  <div className="pln-history-confirm">
                    <span>{confirmText ? confirmText(entry) : "Undo this run?"}</span>
                    {/* The safe answer first: an Enter pressed out of habit keeps the files. */}
                    <button type="button" className="pln-btn" onClick={() => setConfirming(null)} autoFocus>
                      Cancel
                    </button>
                    <button
                      type="button"
                      className="pln-btn pln-btn-danger"
                      onClick={() => {
                        setConfirming(null);
                        onUndo(entry);
                      }}
                    >
                      Yes, undo
                    </button>
                  </div>
                )}
              </li>
            ))}
          </ul>
        )}
        <div className="pln-confirm-buttons">
          <button type="button" className="pln-btn" onClick={onClose}>
            Close
          </button>
        </div>
      </div>
    </div>
  );
}
