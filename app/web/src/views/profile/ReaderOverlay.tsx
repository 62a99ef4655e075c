// Another reader's profile as an overlay card, with the way to the full page.
import { ModalCard } from "../../controls/ModalCard";
import type { ReaderContext } from "../../community/communityApi";
import { ReaderProfileBody } from "./ReaderProfileBody";
import "../../community/community.css";

interface Props {
  name: string;
  ctx: ReaderContext;
  onClose: () => void;
  onOpenFull: (name: string) => void;
}

export function ReaderOverlay({ name, ctx, onClose, onOpenFull }: Props) {
  return (
    <ModalCard onClose={onClose} className="pln-modal pln-pf-overlay" label="Reader profile">
      {() => (
        <>
          <div className="pln-pf-overlay-bar">
            <h2>Reader profile</h2>
            <button type="button" className="pln-btn pln-small" onClick={() => onOpenFull(name)}>
              Open full profile
            </button>
            <button type="button" className="pln-btn pln-btn-ghost pln-small" aria-label="Close" onClick={onClose}>
              ×
            </button>
          </div>
          <div className="pln-pf-overlay-body">
            <ReaderProfileBody key={name} name={name} variant="compact" ctx={ctx} />
          </div>
        </>
      )}
    </ModalCard>
  );
}
