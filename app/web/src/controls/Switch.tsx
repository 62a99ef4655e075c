import type { ReactNode } from "react";

/** A labelled on/off switch row. */
export function Switch({
  checked,
  onChange,
  label,
  hint,
  disabled = false,
}: {
  checked: boolean;
  onChange: (on: boolean) => void;
  label: ReactNode;
  hint?: ReactNode;
  /** Drawn dimmed and deaf to input. */
  disabled?: boolean;
}) {
  return (
    <label className={`pln-switch-row${disabled ? " pln-switch-off" : ""}`}>
      <span className="pln-switch-text">
        <span className="pln-switch-label">{label}</span>
        {hint != null && <span className="pln-hint">{hint}</span>}
      </span>
      <input
        type="checkbox"
        role="switch"
        className="pln-switch"
        checked={checked}
        disabled={disabled}
        onChange={(e) => onChange(e.target.checked)}
      />
    </label>
  );
}
