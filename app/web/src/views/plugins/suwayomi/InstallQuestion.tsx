// The question before the managed server is downloaded: what Suwayomi is, and who makes it.
import { ModalCard } from "../../../controls/ModalCard";
import { LINKS } from "./links";

export function InstallQuestion({
  onClose,
  onInstall,
  open,
}: {
  onClose: () => void;
  onInstall: () => void;
  open: (url: string) => void;
}) {
  return (
    <ModalCard onClose={onClose} className="pln-modal pln-suwa-question">
      {(titleId) => (
        <>
          <h2 id={titleId}>Install Suwayomi?</h2>
          <p>
            Suwayomi is a free, <strong>open-source</strong> manga server made by a separate project —{" "}
            <strong>not by Pagelin</strong>. Pagelin downloads it (~330 MB, once) and runs it in the background as the
            engine that fetches chapters. You can read more about it before continuing.
          </p>
          <div className="pln-suwa-buttons">
            <button type="button" className="pln-btn pln-btn-ghost" onClick={() => open(LINKS.repository)}>
              Read about Suwayomi ↗
            </button>
            <span className="pln-opt-spacer" />
            <button type="button" className="pln-btn" onClick={onClose}>
              Cancel
            </button>
            <button
              type="button"
              className="pln-btn pln-btn-accent"
              onClick={() => {
                onClose();
                onInstall();
              }}
            >
              Download &amp; install
            </button>
          </div>
        </>
      )}
    </ModalCard>
  );
}
