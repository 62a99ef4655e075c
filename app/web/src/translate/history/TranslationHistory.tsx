// "Saved translations": every saved page of a series, bubble by bubble, to read, correct or delete. Loaded
// on first use; `onClose` learns whether a correction was saved.
import { useEffect, useRef, type KeyboardEvent } from "react";
import { useModalDialog } from "../../controls/focusTrap";
import { DetailPane } from "./DetailPane";
import { SeriesList } from "./SeriesList";
import { useSavedTranslations } from "./useSavedTranslations";
import "./history.css";

export interface TranslationHistoryProps {
  /** The series to show first; the first listed one when empty or unknown. */
  initialSeries?: string;
  onClose: (result: { changed: boolean }) => void;
}

export default function TranslationHistory({ initialSeries = "", onClose }: TranslationHistoryProps) {
  const h = useSavedTranslations(initialSeries);
  const { titleId, dialogProps } = useModalDialog();
  const close = () => onClose({ changed: h.changed() });
  const closeNow = useRef(close);
  closeNow.current = close;

  // A key pressed while the focus is outside the panel (the element that held it went away) is still the
  // dialog's; Tab is left to the focus trap, which brings the focus back.
  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      const panel = dialogProps.ref.current;
      if (!panel || panel.contains(e.target as Node) || e.key === "Tab") return;
      e.stopPropagation();
      if (e.key !== "Escape") return;
      e.preventDefault();
      closeNow.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [dialogProps.ref]);

  // Only Escape leaves the dialog; no other key reaches what lies behind it.
  const onKeyDown = (e: KeyboardEvent) => {
    e.stopPropagation();
    if (e.key !== "Escape") return;
    e.preventDefault();
    close();
  };

  return (
    <div
      className="pln-trh-backdrop"
      onKeyDown={onKeyDown}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) close();
      }}
    >
      <div {...dialogProps} className="pln-trh">
        <header className="pln-trh-head">
          <div>
            <h2 id={titleId} className="pln-trh-title">
              Saved translations
            </h2>
            <p className="pln-hint">
              Kept on this computer only. Click a translation to correct it — your corrections stay when a page is
              translated again, and the local model follows them.
            </p>
          </div>
          <button type="button" className="pln-btn" onClick={close}>
            Close
          </button>
        </header>
        {h.error && (
          <p className="pln-trh-error" role="alert">
            {h.error}
          </p>
        )}
        {h.list?.length === 0 ? (
          <p className="pln-trh-empty">Nothing saved yet. Pages you translate in the reader show up here.</p>
        ) : (
          <div className="pln-trh-columns">
            <SeriesList list={h.list} selected={h.selected} select={h.select} />
            <DetailPane h={h} />
          </div>
        )}
      </div>
    </div>
  );
}
