// Tint, warmth and depth, each a slider that a double click resets.
import { INITIAL_CUSTOM, type CustomTheme } from "../../../theme/custom";

const SLIDERS: {
  key: "tint" | "warmth" | "depth";
  label: string;
  min: number;
  ends: [string, string];
  hint: string;
}[] = [
  {
    key: "tint",
    label: "Surface tint",
    min: 0,
    ends: ["Neutral", "Colourful"],
    hint: "How far backgrounds and cards lean toward the accent.",
  },
  {
    key: "warmth",
    label: "Warmth",
    min: -100,
    ends: ["Cool", "Warm"],
    hint: "Shifts the greys toward blue or toward paper.",
  },
  {
    key: "depth",
    label: "Depth",
    min: 0,
    ends: ["Flat", "Layered"],
    hint: "How much cards and panels stand out from the background.",
  },
];

function Slider(props: {
  label: string;
  min: number;
  max: number;
  value: number;
  def: number;
  ends: [string, string];
  hint: string;
  onChange: (v: number) => void;
}) {
  return (
    <div className="pln-slider">
      <div className="pln-slider-head">
        <span>{props.label}</span>
        <span className="pln-dim">{props.value}</span>
      </div>
      <input
        type="range"
        aria-label={props.label}
        min={props.min}
        max={props.max}
        value={props.value}
        onChange={(e) => props.onChange(Number(e.target.value))}
        onDoubleClick={() => props.onChange(props.def)}
      />
      <div className="pln-slider-ends pln-dim">
        <span>{props.ends[0]}</span>
        <span>{props.ends[1]}</span>
      </div>
      <div className="pln-hint">{props.hint}</div>
    </div>
  );
}

export function Sliders({ p, set }: { p: CustomTheme; set: (patch: Partial<CustomTheme>) => void }) {
  return (
    <div className="pln-builder-block">
      {SLIDERS.map((sl) => (
        <Slider
          key={sl.key}
          label={sl.label}
          min={sl.min}
          max={100}
          value={p[sl.key]}
          def={INITIAL_CUSTOM[sl.key]}
          ends={sl.ends}
          hint={sl.hint}
          onChange={(v) => set({ [sl.key]: v })}
        />
      ))}
    </div>
  );
}
