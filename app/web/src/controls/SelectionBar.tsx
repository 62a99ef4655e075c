// The bar of bulk actions shown while items are selected.
import { useEffect, useRef, useState, type ReactNode } from "react";

export function SelectionBar({
  count,
  noun = "selected",
  onClear,
  children,
}: {
  count: number;
  noun?: string;
  onClear: () => void;
  children: ReactNode;
}) {
  return (
    <div className="pln-selbar" role="toolbar" aria-label="Selection actions">
      <span className="pln-selbar-count">
        {count} {noun}
      </span>
      <button
        type="button"
        className="pln-selbar-btn"
        aria-label="Clear selection"
        title="Clear selection (Esc)"
        onClick={onClear}
      >
        ✕
      </button>
      <SelectionDivider />
      {children}
    </div>
  );
}

export const SelectionDivider = () => <span className="pln-selbar-div" role="separator" />;

interface ButtonProps {
  icon?: ReactNode;
  label: string;
  tone?: "primary" | "danger";
  title?: string;
  disabled?: boolean;
  iconOnly?: boolean;
  onClick: () => void;
}

export function SelectionButton({ icon, label, tone, title, disabled, iconOnly, onClick }: ButtonProps) {
  return (
    <button
      type="button"
      className={`pln-selbar-btn${tone ? " pln-" + tone : ""}`}
      title={title ?? (iconOnly ? label : undefined)}
      aria-label={iconOnly ? label : undefined}
      disabled={disabled}
      onClick={onClick}
    >
      {icon && <span aria-hidden="true">{icon}</span>}
      {!iconOnly && <span>{label}</span>}
    </button>
  );
}

export interface MenuItem {
  label?: string;
  icon?: ReactNode;
  hint?: string;
  checked?: boolean;
  danger?: boolean;
  divider?: boolean;
  hidden?: boolean;
  onClick?: () => void;
}

export function SelectionMenu({ label, icon, items }: { label: string; icon?: ReactNode; items: MenuItem[] }) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const visible = items.filter((i) => !i.hidden);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (!root.current?.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopPropagation();
      setOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("mousedown", onDown);
      document.removeEventListener("keydown", onKey, true);
    };
  }, [open]);
  if (visible.every((i) => i.divider)) return null;
  return (
    <div ref={root} className="pln-selbar-menu">
      <button
        type="button"
        className="pln-selbar-btn"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        {icon && <span aria-hidden="true">{icon}</span>}
        <span>{label}</span>
        <span aria-hidden="true">▾</span>
      </button>
      {open && (
        <div className="pln-selbar-pop" role="menu">
          {visible.map((i, n) =>
            i.divider ? (
              <div key={n} role="separator" className="pln-selbar-div" />
            ) : (
              <button
                key={n}
                type="button"
                role={i.checked === undefined ? "menuitem" : "menuitemradio"}
                aria-checked={i.checked}
                className={`pln-selbar-item${i.danger ? " pln-danger" : ""}`}
                onClick={() => {
                  setOpen(false);
                  i.onClick?.();
                }}
              >
                {i.checked !== undefined && <span aria-hidden="true">{i.checked ? "✓" : ""}</span>}
                {i.icon && <span aria-hidden="true">{i.icon}</span>}
                <span>{i.label}</span>
                {i.hint && <span className="pln-selbar-hint">{i.hint}</span>}
              </button>
            ),
          )}
        </div>
      )}
    </div>
  );
}
