// A radio group of layout buttons.
import type { ReactNode } from "react";

interface Props<M extends string> {
  modes: [M, string, ReactNode][];
  value: M;
  onChange: (mode: M) => void;
}

export function ViewModeSwitch<M extends string>({ modes, value, onChange }: Props<M>) {
  return (
    <div className="pln-modes" role="radiogroup" aria-label="View">
      {modes.map(([id, label, icon]) => (
        <button
          key={id}
          type="button"
          role="radio"
          aria-checked={value === id}
          aria-label={label}
          title={label}
          className={`pln-tb-btn pln-tb-square${value === id ? " pln-on" : ""}`}
          onClick={() => onChange(id)}
        >
          <span aria-hidden="true">{icon}</span>
        </button>
      ))}
    </div>
  );
}
