// The offline models' download: a note about the one-time download, then its button, or its progress while
// it runs, and the failure's sentence under it.
import { isMac } from "../../controls/platform";
import { pairLabel } from "../../translate/languages";
import { megabytes } from "../../translate/sizes";
import { offlineProgressLabel, progressPercent, type OfflineModel } from "../../translate/useOfflineModel";
import "../../translate/translate.css";

const AWAY = /can't be reached right now/;

export const THIS_COMPUTER = isMac ? "this Mac" : "this computer";

export function OfflineDownload({
  offline,
  source,
  target,
  note = true,
}: {
  offline: OfflineModel;
  source: string;
  target: string;
  note?: boolean;
}) {
  const pair = pairLabel(source, target);
  const size = offline.bytes ? ` (${megabytes(offline.bytes)} MB)` : "";
  return (
    <div className="pln-tr-download">
      {note && (
        <p className="pln-hint">
          {`The built-in translator needs ${pair} first — a one-time download${size}. Then it translates on ${THIS_COMPUTER}, offline; nothing is uploaded.`}
        </p>
      )}
      {offline.progress ? (
        <div className="pln-tr-progress">
          <div className="pln-tr-progress-label">{offlineProgressLabel(offline.progress)}</div>
          <div
            className="pln-tr-bar"
            role="progressbar"
            aria-label={`Download ${pair}`}
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={Math.round(progressPercent(offline.progress))}
          >
            <span style={{ width: `${progressPercent(offline.progress)}%` }} />
          </div>
          <button type="button" className="pln-btn pln-btn-ghost pln-tr-cancel" onClick={offline.stop}>
            Cancel
          </button>
        </div>
      ) : (
        <button type="button" className="pln-btn pln-tr-download-btn" onClick={() => void offline.download()}>
          {`Download ${pair}`}
        </button>
      )}
      {offline.error && (
        // A service that is away is no fault of the user's: said in the note's colour, not the error's.
        <p className={AWAY.test(offline.error) ? "pln-hint pln-tr-away" : "pln-tr-error"}>{offline.error}</p>
      )}
    </div>
  );
}
