// The edit history: the edits that keep a backup, each restorable or discardable.
import { useEffect, useRef, useState } from "react";
import { discardPageEdit, type PageEditRecord } from "../../api/pageEdit";
import { useModalDialog } from "../../controls/focusTrap";
import { useToasts } from "../../controls/toasts";
import { useFrame, usePages } from "../../frameState/context";
import { errorText } from "../../transport/errors";
import { entryLine, entryTitle, restoreTitle, sizeText } from "../../pageEdit/pagesText";

interface Props {
  history: PageEditRecord[];
  onClose: () => void;
  /** The history changed (or may have): load it again. */
  onChanged: () => void;
}

export function HistoryDrawer({ history, onClose, onChanged }: Props) {
  const { askConfirm } = useFrame();
  const pages = usePages();
  const toasts = useToasts();
  const { titleId, dialogProps } = useModalDialog();
  const [restoring, setRestoring] = useState<string | null>(null);
  const close = useRef(onClose);
  close.current = onClose;

  // Esc closes the drawer when no other dialog is open above it.
  useEffect(() => {
    const onKey = (ev: KeyboardEvent) => {
      if (ev.key !== "Escape" || document.querySelector(".pln-modal-backdrop")) return;
      ev.stopPropagation();
      close.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const restore = async (e: PageEditRecord) => {
    const ok = await askConfirm({
      title: restoreTitle(e),
      body: "Its files go back to how they were before this edit. Any later edits to the same files are lost.",
      okLabel: "Restore",
      cancelLabel: "Cancel",
    });
    if (ok !== true || !pages) return;
    setRestoring(e.id);
    try {
      await pages.undo(e.id, null);
      toasts.push("Pages restored.", "success");
    } catch (err) {
      toasts.push(errorText(err), "error", 8000);
    } finally {
      setRestoring(null);
      onChanged();
    }
  };

  const discard = async (e: PageEditRecord) => {
    const ok = await askConfirm({
      title: "Discard this backup?",
      body: `Frees ${sizeText(e.bytes)}. The edit stays as it is and can no longer be undone.`,
      okLabel: "Discard",
      cancelLabel: "Cancel",
      danger: true,
    });
    if (ok !== true) return;
    try {
      await discardPageEdit(e.id);
    } catch (err) {
      toasts.push(errorText(err), "error");
    } finally {
      onChanged();
    }
  };

  return (
    <div className="pln-pages-drawer-back" onClick={(ev) => ev.target === ev.currentTarget && onClose()}>
      <aside {...dialogProps} className="pln-pages-drawer">
        <div className="pln-pages-drawer-head">
          <div>
            <h2 id={titleId}>Edit history</h2>
            <p className="pln-dim">The last 5 edits keep a backup you can restore.</p>
          </div>
          <button type="button" className="pln-btn pln-btn-ghost" aria-label="Close" onClick={onClose}>
            ✕
          </button>
        </div>
        {history.length === 0 ? (
          <p className="pln-dim">No edits with a backup.</p>
        ) : (
          <ul className="pln-pages-history">
            {history.map((e) => (
              <li key={e.id} className="pln-pages-entry">
                <div className="pln-pages-entry-title">{entryTitle(e)}</div>
                <div className="pln-dim pln-small">{entryLine(e)}</div>
                {!e.available && (
                  <div className="pln-pages-gone">The files were moved or deleted, so this can't be restored.</div>
                )}
                <div className="pln-pages-entry-actions">
                  <button
                    type="button"
                    className="pln-btn pln-small"
                    disabled={!e.available || restoring !== null}
                    onClick={() => void restore(e)}
                  >
                    {restoring === e.id ? "Restoring…" : "Restore"}
                  </button>
                  <button type="button" className="pln-btn pln-btn-ghost pln-small" onClick={() => void discard(e)}>
                    Discard backup
                  </button>
                </div>
              </li>
            ))}
          </ul>
        )}
      </aside>
    </div>
  );
}
