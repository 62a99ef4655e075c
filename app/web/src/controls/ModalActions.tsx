// The footer row of a modal's buttons: `start` at the left end, the rest at the right.
import type { ReactNode } from "react";

/** Without `start` the left cell stays empty, so the buttons keep to the right end. */
export function ModalActions({ start, children }: { start?: ReactNode; children?: ReactNode }) {
  return (
    <div className="pln-modal-actions">
      {start ?? <span />}
      {children}
    </div>
  );
}
