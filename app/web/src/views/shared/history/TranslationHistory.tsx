// "Saved translations": every saved page of a series, bubble by bubble, to read, correct or delete. Loaded
// on first use; `onClose` learns whether a correction was saved.
import { ModalCard } from "../../../controls/ModalCard";
import { DetailPane } from "./DetailPane";
import { SeriesList } from "./SeriesList";
import { useSavedTranslations } from "../../../translate/history/useSavedTranslations";
import "./history.css";

export interface TranslationHistoryProps {
  /** The series to show first; the first listed one when empty or unknown. */
  initialSeries?: string;
  onClose: (result: { changed: boolean }) => void;
}

export default function TranslationHistory({ initialSeries = "", onClose }: TranslationHistoryProps) {
  const h = useSavedTranslations(initialSeries);
  const close = () => onClose({ changed: h.changed() });

  return (
    <ModalCard className="pln-trh" backdropClassName="pln-trh-backdrop" onClose={close}>
      {(titleId) => (
        <>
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
        </>
      )}
    </ModalCard>
  );
}
