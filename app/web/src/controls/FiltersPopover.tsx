// The "Filters" button and its popover of chip groups.
import { useRef, useState, type ReactNode } from "react";
import { useDismiss } from "./popover";

interface Props {
  activeCount: number;
  resultCount: number;
  onClearAll?: () => void;
  children: ReactNode;
}

export function FiltersPopover({ activeCount, resultCount, onClearAll, children }: Props) {
  const [open, setOpen] = useState(false);
  const [maxHeight, setMaxHeight] = useState(560);
  const root = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);

  useDismiss(open, root, setOpen);

  const toggle = () => {
    if (!open) {
      const bottom = button.current?.getBoundingClientRect().bottom ?? 0;
      setMaxHeight(Math.max(240, Math.min(560, window.innerHeight - bottom - 22)));
    }
    setOpen(!open);
  };

  return (
    <div ref={root} className="pln-filters">
      <button
        ref={button}
        type="button"
        className={`pln-tb-btn${activeCount > 0 ? " pln-on" : ""}`}
        aria-haspopup="dialog"
        aria-expanded={open}
        onClick={toggle}
      >
        Filters
        {activeCount > 0 && <span className="pln-filters-badge">{activeCount}</span>}
      </button>
      {open && (
        <div
          className="pln-filters-pop"
          role="dialog"
          aria-label="Filters"
          style={{ maxHeight, width: Math.min(440, window.innerWidth - 32) }}
        >
          <h2 className="pln-filters-title">Filters</h2>
          <div className="pln-filters-groups">{children}</div>
          <div className="pln-filters-foot">
            {activeCount > 0 && onClearAll && (
              <button type="button" className="pln-btn pln-btn-ghost" onClick={onClearAll}>
                Clear all
              </button>
            )}
            <button type="button" className="pln-btn pln-btn-accent" onClick={() => setOpen(false)}>
              Show {resultCount.toLocaleString()} series
            </button>
          </div>
        </div>
      )}
    </div>
  );
}

export function FilterGroup({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="pln-filter-group" role="group" aria-label={label}>
      <div className="pln-filter-label">{label}</div>
      <div className="pln-filter-chips">{children}</div>
    </div>
  );
}

interface ChipProps {
  on: boolean;
  onClick: () => void;
  count?: number;
  title?: string;
  icon?: ReactNode;
  iconTone?: string;
  tone?: string;
  children: ReactNode;
}

export function FilterChip({ on, onClick, count, title, icon, iconTone, tone, children }: ChipProps) {
  return (
    <button
      type="button"
      className={`pln-chip${on ? " pln-on" : ""}`}
      aria-pressed={on}
      title={title}
      onClick={onClick}
      style={on && tone ? { background: tone, borderColor: tone } : undefined}
    >
      {icon && (
        <span className="pln-chip-icon" aria-hidden="true" style={!on && iconTone ? { color: iconTone } : undefined}>
          {icon}
        </span>
      )}
      {children}
      {count !== undefined && <span className="pln-chip-count">{count}</span>}
    </button>
  );
}
