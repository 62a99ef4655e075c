// The volume file-name pattern: presets, a custom pattern with its legend, and an example name. Shown on
// the Organize page and in Settings, bound to the same state.
import { useState } from "react";
import { DEFAULT_NAME_TEMPLATE, NAME_PRESETS } from "../../organize/names";
import "./names.css";

export function NameEditor({
  template,
  onChange,
  disabled = false,
  example,
  exampleLabel,
}: {
  template: string;
  onChange: (text: string) => void;
  disabled?: boolean;
  example: string;
  exampleLabel: "Example output" | "Example: ";
}) {
  const [customMode, setCustomMode] = useState(false);
  const matchesPreset = NAME_PRESETS.some((p) => p.pattern === template);
  const customActive = customMode || !matchesPreset;
  return (
    <div className="pln-org-names">
      <div className="pln-org-presets" role="group" aria-label="File name presets">
        {NAME_PRESETS.map((p) => (
          <button
            key={p.pattern}
            type="button"
            className={`pln-org-preset${!customActive && template === p.pattern ? " pln-active" : ""}`}
            aria-pressed={!customActive && template === p.pattern}
            disabled={disabled}
            onClick={() => {
              setCustomMode(false);
              onChange(p.pattern);
            }}
          >
            {p.label}
          </button>
        ))}
        <button
          type="button"
          className={`pln-org-preset${customActive ? " pln-active" : ""}`}
          aria-pressed={customActive}
          disabled={disabled}
          onClick={() => setCustomMode(true)}
        >
          Custom
        </button>
      </div>
      {customActive && (
        <>
          <input
            className="pln-input pln-org-pattern"
            aria-label="Custom file name pattern"
            placeholder={DEFAULT_NAME_TEMPLATE}
            value={template}
            disabled={disabled}
            onChange={(e) => onChange(e.target.value)}
          />
          <div className="pln-org-legend">
            <span>{"{series} = title"}</span>
            <span>{"{volume2} = 01"}</span>
            <span>{"{volume} = 1"}</span>
            <span>{"{slug} = safe-title"}</span>
          </div>
        </>
      )}
      {exampleLabel === "Example output" ? (
        <div className="pln-org-example">
          <span className="pln-dim">Example output</span>
          <code>{example}</code>
        </div>
      ) : (
        <div className="pln-org-example">
          <span className="pln-dim">
            Example: <code>{example}</code>
          </span>
        </div>
      )}
    </div>
  );
}
