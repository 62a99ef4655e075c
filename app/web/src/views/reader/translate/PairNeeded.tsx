// Over the page while translation is on but the built-in translator lacks the language pair: which pair is
// missing and its download, so pressing T never ends in silence.
import { OfflineDownload } from "../../shared/OfflineDownload";
import { pairLabel } from "../../../translate/languages";
import type { TranslateOverlay } from "../../../translate/overlay/useTranslateOverlay";
import "./overlay.css";

export function PairNeeded({ t }: { t: TranslateOverlay }) {
  if (!t.on || t.engine.kind !== "offline" || t.source === t.target) return null;
  if (t.offline.status === "unsupported")
    return (
      <div className="pln-tr-page-need" role="status">
        <p className="pln-hint">
          {`The built-in translator has no ${pairLabel(t.source, t.target)} yet. Choose other languages in the Translate menu.`}
        </p>
      </div>
    );
  if (t.offline.status !== "download") return null;
  return (
    <div className="pln-tr-page-need" role="region" aria-label="Translation needs a download">
      <OfflineDownload offline={t.offline} source={t.source} target={t.target} />
    </div>
  );
}
