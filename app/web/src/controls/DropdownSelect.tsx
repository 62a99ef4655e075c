import { useId, useRef, useState, type ReactNode } from "react";
import { useDismiss, usePopoverState } from "./popover";

export interface DropdownOption {
  value: string | number;
  label: ReactNode;
  disabled?: boolean;
  action?: { label: string; icon?: ReactNode; onClick: () => void };
}

export interface DropdownSelectProps {
  value: string | number | null | undefined;
  options: DropdownOption[];
  onChange: (value: DropdownOption["value"]) => void;
  placeholder?: string;
  ariaLabel?: string;
  size?: "sm" | "md";
  minWidth?: number;
  width?: number;
  maxWidth?: number;
  align?: "left" | "right";
}

export function DropdownSelect({
  value,
  options,
  onChange,
  placeholder = "Select…",
  ariaLabel,
  size = "md",
  minWidth,
  width,
  maxWidth,
  align = "left",
}: DropdownSelectProps) {
  const [open, setOpen] = useState(false);
  const [mounted, state] = usePopoverState(open);
  const wrap = useRef<HTMLDivElement>(null);
  const listId = useId();
  const current = options.find((o) => String(o.value) === String(value));

  useDismiss(open, wrap, setOpen);

  return (
    <div className={`pln-dropdown pln-dropdown-${size}`} ref={wrap} style={{ minWidth, width, maxWidth }}>
      <button
        type="button"
        className="pln-dropdown-button"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={listId}
        aria-label={ariaLabel}
        onClick={() => setOpen((o) => !o)}
      >
        <span className="pln-dropdown-value">{current ? current.label : placeholder}</span>
        <span className="pln-dropdown-caret" aria-hidden="true">
          ▾
        </span>
      </button>
      {mounted && (
        <div
          id={listId}
          role="listbox"
          className={`pln-dropdown-list pln-pop pln-align-${align}`}
          data-state={state}
          data-origin={align}
        >
          {options.map((o) => {
            const selected = current === o;
            return (
              <div className="pln-dropdown-row" key={String(o.value)}>
                <button
                  type="button"
                  role="option"
                  aria-selected={selected}
                  disabled={o.disabled}
                  className="pln-dropdown-option"
                  onClick={() => {
                    if (o.disabled) return;
                    onChange(o.value);
                    setOpen(false);
                  }}
                >
                  <span>{o.label}</span>
                  {selected && (
                    <span className="pln-dropdown-check" aria-hidden="true">
                      {" ✓"}
                    </span>
                  )}
                </button>
                {o.action && (
                  <button
                    type="button"
                    className="pln-dropdown-action"
                    aria-label={o.action.label}
                    title={o.action.label}
                    onClick={(e) => {
                      e.stopPropagation();
                      o.action?.onClick();
                    }}
                  >
                    {o.action.icon ?? o.action.label}
                  </button>
                )}
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
