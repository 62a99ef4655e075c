// The "Library series" dialog: which series of one library folder come in.
import { useState } from "react";
import { useModalDialog } from "../../controls/focusTrap";
import { errorText } from "../../transport/errors";
import { getIncludeList, rootName } from "../../library/roots";
import { SeriesPicker } from "./SeriesPicker";

interface Props {
  root: string;
  setLibrarySeries: (root: string, names: string[] | null) => Promise<void>;
  onClose: () => void;
  /** Shown as an error notice by the opener: the dialog is gone by the time the scan fails. */
  onFailure: (message: string) => void;
}

export function LibrarySeriesDialog({ root, setLibrarySeries, onClose, onFailure }: Props) {
  const { titleId, dialogProps } = useModalDialog();
  const [initial] = useState(() => getIncludeList(root));
  const save = (names: string[] | null) => {
    onClose();
    setLibrarySeries(root, names).catch((e) => onFailure(errorText(e)));
  };
  return (
    <div
      className="pln-modal-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        {...dialogProps}
        className="pln-modal pln-series-dialog"
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            onClose();
          }
        }}
      >
        <div className="pln-confirm-eyebrow">Library series</div>
        <h2 id={titleId} className="pln-confirm-title">
          Series from {rootName(root)}
        </h2>
        <SeriesPicker folder={root} initial={initial} onSave={save} onCancel={onClose} />
      </div>
    </div>
  );
}
