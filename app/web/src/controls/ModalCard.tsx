// A modal card over a dimmed backdrop: the focus kept inside, Escape or a press on the backdrop closes it, and
// no other key reaches what lies behind it (a reader under it keeps still).
import { useEffect, useRef, type KeyboardEvent, type ReactNode } from "react";
import { useModalDialog } from "./focusTrap";

interface Props {
  onClose: () => void;
  className: string;
  backdropClassName?: string;
  /** The card's accessible name; else the element given `titleId`. */
  label?: string;
  /** Escape may first close something inside (a confirmation): return true when it did. */
  onEscape?: () => boolean;
  children: (titleId: string) => ReactNode;
}

export function ModalCard({
  onClose,
  className,
  backdropClassName = "pln-modal-backdrop",
  label,
  onEscape,
  children,
}: Props) {
  const { titleId, dialogProps } = useModalDialog();
  const escape = useRef(() => {});
  escape.current = () => {
    if (!onEscape?.()) onClose();
  };

  // A key pressed while the focus is outside the card (the element that held it went away) is still the
  // card's; Tab is left to the focus trap, which brings the focus back.
  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      const card = dialogProps.ref.current;
      if (!card || card.contains(e.target as Node) || e.key === "Tab") return;
      e.stopPropagation();
      if (e.key !== "Escape") return;
      e.preventDefault();
      escape.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [dialogProps.ref]);

  const onKeyDown = (e: KeyboardEvent) => {
    e.stopPropagation();
    if (e.key !== "Escape") return;
    e.preventDefault();
    escape.current();
  };

  const labelling = label ? { "aria-label": label, "aria-labelledby": undefined } : {};
  return (
    <div
      className={backdropClassName}
      onKeyDown={onKeyDown}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div {...dialogProps} {...labelling} className={className}>
        {children(titleId)}
      </div>
    </div>
  );
}
