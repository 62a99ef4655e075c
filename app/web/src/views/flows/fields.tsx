// The inspector's small fields: numbers, text, selects, checks and notes, in the flow editor's look.
import type { ReactNode } from "react";
import { DropdownSelect, type DropdownOption } from "../../controls/DropdownSelect";
import type { Params } from "../../flows/model";

export function NumberField(p: {
  label?: string;
  unit?: string;
  value: unknown;
  width: number;
  min?: number;
  max?: number;
  fallback?: number;
  onChange: (n: number) => void;
}) {
  const shown = typeof p.value === "number" && Number.isFinite(p.value) ? p.value : (p.fallback ?? "");
  return (
    <label className="pln-fl-field pln-fl-number">
      {p.label && <span>{p.label}</span>}
      <input
        type="number"
        min={p.min ?? 0}
        max={p.max}
        style={{ width: p.width }}
        value={shown}
        onChange={(e) => p.onChange(e.target.value === "" ? 0 : Number(e.target.value))}
      />
      {p.unit && <span className="pln-fl-unit">{p.unit}</span>}
    </label>
  );
}

export function TextField(p: {
  label: ReactNode;
  value: unknown;
  placeholder?: string;
  onChange: (v: string) => void;
}) {
  return (
    <label className="pln-fl-field">
      <span>{p.label}</span>
      <input
        type="text"
        value={typeof p.value === "string" ? p.value : ""}
        placeholder={p.placeholder}
        onChange={(e) => p.onChange(e.target.value)}
      />
    </label>
  );
}

export function SelectField(p: {
  label: string;
  value: string | null;
  options: DropdownOption[];
  placeholder?: string;
  onChange: (v: string) => void;
}) {
  return (
    <div className="pln-fl-field">
      <span>{p.label}</span>
      <DropdownSelect
        value={p.value}
        options={p.options}
        placeholder={p.placeholder}
        ariaLabel={p.label}
        size="sm"
        onChange={(v) => p.onChange(String(v))}
      />
    </div>
  );
}

export function Check(p: { label: string; checked: boolean; danger?: boolean; onChange: (on: boolean) => void }) {
  return (
    <label className={`pln-fl-check${p.danger && p.checked ? " pln-fl-danger" : ""}`}>
      <input type="checkbox" checked={p.checked} onChange={(e) => p.onChange(e.target.checked)} />
      {p.label}
    </label>
  );
}

export function FailChoice({ params, set }: { params: Params; set: (p: Params) => void }) {
  return (
    <SelectField
      label="When the test fails"
      value={params.onFail === "stop" ? "stop" : "skip"}
      options={[
        { value: "skip", label: "Skip this series" },
        { value: "stop", label: "Stop the flow" },
      ]}
      onChange={(v) => set({ onFail: v })}
    />
  );
}

export const Note = ({ children, danger }: { children: ReactNode; danger?: boolean }) => (
  <p className={`pln-fl-note${danger ? " pln-fl-danger" : ""}`}>{children}</p>
);
