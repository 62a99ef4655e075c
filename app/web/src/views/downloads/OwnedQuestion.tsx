// The question before downloading parts of a series the library already has: the names the copies would get,
// and whether the owned ones come again or only the missing ones are fetched.
import { useState } from "react";
import { ModalActions } from "../../controls/ModalActions";
import { ModalCard } from "../../controls/ModalCard";
import { copyNamesShown, ownedCount, type DownloadAsk } from "../../downloads/dialog";
import "./dialog.css";

interface Props {
  ask: DownloadAsk;
  /** The names the copies would be saved under, when the back end could tell. */
  copyNames: string[];
  /** null when the user declined; else whether the owned parts come again as copies. */
  onAnswer: (includeOwned: boolean | null) => void;
}

export function OwnedQuestion({ ask, copyNames, onAnswer }: Props) {
  const [copies, setCopies] = useState(false);
  const { owned, total } = ownedCount(ask);
  const noun = (n: number) =>
    ask.kind === "volumes" ? (n === 1 ? "volume" : "volumes") : n === 1 ? "chapter" : "chapters";
  const all = owned === total;
  const names = copyNamesShown(copyNames);
  return (
    <ModalCard onClose={() => onAnswer(null)} className="pln-modal pln-dl-dialog">
      {(titleId) => (
        <>
          <h2 id={titleId}>{all ? "Already downloaded" : `You have ${owned} of ${total} ${noun(total)}`}</h2>
          {all ? (
            <p>
              You already have {total === 1 ? `this ${noun(1)}` : `all ${total} ${noun(total)}`}. Download again as a
              separate copy?
            </p>
          ) : (
            <>
              <p>
                You already have {owned} of the {total} {noun(total)}. Only the missing ones will be downloaded.
              </p>
              <label className="pln-dl-dialog-tick">
                <input type="checkbox" checked={copies} onChange={(e) => setCopies(e.target.checked)} />
                Also download the {owned} {noun(owned)} I already have, as copies
              </label>
            </>
          )}
          {names.length > 0 && (all || copies) && (
            <div className="pln-dl-dialog-names">
              <p>Saved as a copy — the one you have is kept:</p>
              <ul>
                {names.map((n) => (
                  <li key={n}>{n}</li>
                ))}
              </ul>
            </div>
          )}
          <ModalActions>
            <span className="pln-dl-header-buttons">
              <button type="button" className="pln-btn" onClick={() => onAnswer(null)}>
                Cancel
              </button>
              <button type="button" className="pln-btn pln-btn-accent" onClick={() => onAnswer(all ? true : copies)}>
                {all ? "Download copy" : "Download"}
              </button>
            </span>
          </ModalActions>
        </>
      )}
    </ModalCard>
  );
}
