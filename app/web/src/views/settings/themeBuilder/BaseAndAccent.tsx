// The base (dark or light) and the accent: picker, hex field, or taken from a picture.
import { useEffect, useState } from "react";
import { normalizeHex } from "../../../theme/colour";
import type { CustomTheme } from "../../../theme/custom";
import { AccentFromPicture } from "../sections/AccentFromPicture";

function HexField({ value, onChange, label }: { value: string; onChange: (hex: string) => void; label: string }) {
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  return (
    <input
      className="pln-input pln-hex"
      aria-label={label}
      value={text}
      onChange={(e) => {
        setText(e.target.value);
        const hex = normalizeHex(e.target.value);
        if (hex) onChange(hex);
      }}
      onBlur={() => setText(value)}
    />
  );
}

export function BaseAndAccent({ p, set }: { p: CustomTheme; set: (patch: Partial<CustomTheme>) => void }) {
  return (
    <div className="pln-builder-block pln-row">
      <div>
        <h3>Base</h3>
        <div className="pln-segmented">
          {(["dark", "light"] as const).map((b) => (
            <button key={b} type="button" aria-pressed={p.base === b} onClick={() => set({ base: b })}>
              {b === "dark" ? "Dark" : "Light"}
            </button>
          ))}
        </div>
      </div>
      <div>
        <h3>Accent</h3>
        <div className="pln-row">
          <input type="color" aria-label="Accent" value={p.accent} onChange={(e) => set({ accent: e.target.value })} />
          <HexField label="Accent hex" value={p.accent} onChange={(hex) => set({ accent: hex })} />
        </div>
        <AccentFromPicture pick={(accent) => set({ accent })} />
      </div>
    </div>
  );
}
