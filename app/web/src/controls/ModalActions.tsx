// The footer row of a modal's buttons: `start` at the left end, the rest at the right, the plain close button
// (`onClose`) last.
import type { ReactNode } from "react";

interface Props {
  /** Without it the left cell stays empty, so the buttons keep to the right end. */
  start?: ReactNode;
  children?: ReactNode;
  onClose?: () => void;
  closeLabel?: string;
}

export function ModalActions({ start, children, onClose, closeLabel = "Close" }: Props) {
  return (
    <div className="pln-modal-actions">
      {start ?? <span />}
      {children}
      {onClose && (
        <button type="button" className="pln-btn" onClick={onClose}>
          {closeLabel}
        </button>
      )}
    </div>
  );
}
