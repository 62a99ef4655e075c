// A button that opens a list of actions: first enabled item focused, arrow keys wrap, closes on a choice
// or a click outside. A menu may end with a footer of its own (a field, say) and say what an empty list means.
import { useEffect, useRef, useState, type ReactNode } from "react";
import "./actionMenu.css";

export interface MenuItem {
  label: string;
  sub?: string;
  /** The tooltip. */
  title?: string;
  disabled?: boolean;
  danger?: boolean;
  /** Drawn after the label: the "New" pill of a feature, say. */
  badge?: ReactNode;
  /** Drawn before the label: a tick, a "+". */
  mark?: string;
  /** For items that are on or off: announced as a checkbox. */
  checked?: boolean;
  onSelect: () => void;
}

interface Props {
  label: ReactNode;
  ariaLabel: string;
  items: (MenuItem | null | false)[];
  className?: string;
  align?: "left" | "right";
  /** Shown when there are no items. */
  empty?: string;
  /** Below the items; it gets `close` to shut the menu. */
  footer?: (close: () => void) => ReactNode;
  /** The button's title. */
  title?: string;
}

export function ActionMenu({ label, ariaLabel, items, className = "", align = "left", empty, footer, title }: Props) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const shown = items.filter((i): i is MenuItem => !!i);

  useEffect(() => {
    if (!open) return;
    list.current?.querySelector<HTMLButtonElement>("button:not([disabled])")?.focus();
    const onDown = (e: MouseEvent) => {
      if (!box.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [open]);

  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === "Escape") {
      e.stopPropagation();
      setOpen(false);
      return;
    }
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    e.preventDefault();
    const buttons = [...(list.current?.querySelectorAll<HTMLButtonElement>("button:not([disabled])") ?? [])];
    if (buttons.length === 0) return;
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const step = e.key === "ArrowDown" ? 1 : -1;
    buttons[(at + step + buttons.length) % buttons.length].focus();
  };

  return (
    <div className={`pln-action-menu ${className}`} ref={box}>
      <button
        type="button"
        className="pln-menu-button"
        aria-label={ariaLabel}
        title={title}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={(e) => {
          e.stopPropagation();
          setOpen((v) => !v);
        }}
      >
        {label}
      </button>
      {open && (
        <div
          className={`pln-menu-list pln-menu-${align}`}
          role="menu"
          ref={list}
          onKeyDown={onKey}
          onClick={(e) => e.stopPropagation()}
        >
          {shown.map((item) => (
            <button
              key={item.label}
              type="button"
              role={item.checked === undefined ? "menuitem" : "menuitemcheckbox"}
              aria-checked={item.checked}
              className={`pln-menu-item${item.danger ? " pln-danger" : ""}${item.mark !== undefined ? " pln-menu-item-row" : ""}`}
              disabled={item.disabled}
              title={item.title}
              onClick={() => {
                setOpen(false);
                item.onSelect();
              }}
            >
              {item.mark !== undefined && (
                <span className="pln-menu-mark" aria-hidden="true">
                  {item.mark}
                </span>
              )}
              <span className="pln-menu-label">
                {item.label}
                {item.badge}
              </span>
              {item.sub && <span className="pln-menu-sub">{item.sub}</span>}
            </button>
          ))}
          {shown.length === 0 && empty && <p className="pln-menu-empty">{empty}</p>}
          {footer && <div className="pln-menu-footer">{footer(() => setOpen(false))}</div>}
        </div>
      )}
    </div>
  );
}
