// The time-per-page picker: the presets and a number of seconds typed in.
import { useEffect, useState } from "react";
import { AUTO_TURN_MAX, AUTO_TURN_MIN, AUTO_TURN_PRESETS, autoTurnLabel } from "../../reader/prefs";

/** A number field committed on leaving it or on Enter. */
export function CommitField(props: {
  label: string;
  value: number;
  min: number;
  max: number;
  step: number;
  onCommit: (v: string) => void;
}) {
  const [text, setText] = useState(String(props.value));
  useEffect(() => setText(String(props.value)), [props.value]);
  return (
    <input
      type="number"
      className="pln-reader-number"
      aria-label={props.label}
      min={props.min}
      max={props.max}
      step={props.step}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => props.onCommit(text)}
      onKeyDown={(e) => {
        if (e.key === "Enter") props.onCommit(text);
      }}
    />
  );
}

export function SecondsPicker({ secs, onPick }: { secs: number; onPick: (v: number | string) => void }) {
  return (
    <div className="pln-secs-picker">
      {AUTO_TURN_PRESETS.map((s) => (
        <button
          key={s}
          type="button"
          className={`pln-chip${s === secs ? " pln-active" : ""}`}
          aria-pressed={s === secs}
          onClick={() => onPick(s)}
        >
          {autoTurnLabel(s)}
        </button>
      ))}
      <label className="pln-secs-custom">
        Custom
        <CommitField
          label="Custom seconds per page"
          value={secs}
          min={AUTO_TURN_MIN}
          max={AUTO_TURN_MAX}
          step={1}
          onCommit={(v) => {
            if (v.trim() !== "") onPick(v);
          }}
        />
        s / page
      </label>
    </div>
  );
}
