// A row of buttons of which one is chosen: a radio group drawn as segmented buttons.
export interface ChoiceGroupProps<T extends string | number> {
  options: readonly (readonly [T, string])[];
  /** The chosen value; one matching no option leaves every button off. */
  value: string | number;
  onChange: (value: T) => void;
  className?: string;
  "aria-label"?: string;
  "aria-labelledby"?: string;
}

export function ChoiceGroup<T extends string | number>({
  options,
  value,
  onChange,
  className,
  ...aria
}: ChoiceGroupProps<T>) {
  return (
    <div className={`pln-choice${className ? " " + className : ""}`} role="radiogroup" {...aria}>
      {options.map(([v, text]) => (
        <button
          key={v}
          type="button"
          role="radio"
          aria-checked={value === v}
          className={`pln-choice-btn${value === v ? " pln-on" : ""}`}
          onClick={() => onChange(v)}
        >
          {text}
        </button>
      ))}
    </div>
  );
}
