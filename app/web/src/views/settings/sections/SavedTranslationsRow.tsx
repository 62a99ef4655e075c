// The row of the saved translations: how much is kept, browsing it and deleting all of it.
import { lazy, Suspense, useState } from "react";
import { THIS_COMPUTER } from "../../shared/OfflineDownload";
import { savedTotalText, useSavedTotal } from "../../../translate/useSavedTotal";
import { SettingRow } from "../Section";

// The dialog is its own chunk, loaded when first opened.
const TranslationHistory = lazy(() => import("../../shared/history/TranslationHistory"));

export function SavedTranslationsRow() {
  const { total, refresh, clearAll } = useSavedTotal();
  const [confirming, setConfirming] = useState(false);
  const [browsing, setBrowsing] = useState(false);
  const any = (total?.pages ?? 0) > 0;
  return (
    <>
      <SettingRow
        label={`Saved on ${THIS_COMPUTER}`}
        note="Every page you translate is kept on this computer, so reading it again is instant and doesn't translate it again. It never leaves this computer. Each series' glossary, story notes and saved pages are also in the reader's Translate menu."
      >
        <span className="pln-tr-state pln-dim">{savedTotalText(total)}</span>
        {any && !confirming && (
          <>
            <button type="button" className="pln-btn" onClick={() => setBrowsing(true)}>
              Browse…
            </button>
            <button type="button" className="pln-btn pln-btn-ghost" onClick={() => setConfirming(true)}>
              Delete…
            </button>
          </>
        )}
        {any && confirming && (
          <>
            <button type="button" className="pln-btn pln-btn-ghost" onClick={() => setConfirming(false)}>
              Keep
            </button>
            <button
              type="button"
              className="pln-btn pln-btn-danger"
              onClick={() => void clearAll().then(() => setConfirming(false))}
            >
              Delete all
            </button>
          </>
        )}
      </SettingRow>
      {browsing && (
        <Suspense fallback={null}>
          <TranslationHistory
            onClose={() => {
              setBrowsing(false);
              refresh();
            }}
          />
        </Suspense>
      )}
    </>
  );
}
