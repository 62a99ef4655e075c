// A square toggle that reverses the current order.
interface Props {
  reversed: boolean;
  onToggle: () => void;
  label: string;
  reversedLabel: string;
}

export function ReverseSortToggle({ reversed, onToggle, label, reversedLabel }: Props) {
  const now = reversed ? reversedLabel : label;
  const other = reversed ? label : reversedLabel;
  return (
    <button
      type="button"
      className={`pln-tb-btn pln-tb-square${reversed ? " pln-on" : ""}`}
      aria-label="Reverse order"
      aria-pressed={reversed}
      title={`Showing ${now} — click for ${other}`}
      onClick={onToggle}
    >
      <span aria-hidden="true" style={{ display: "inline-block", transform: reversed ? "scaleY(-1)" : undefined }}>
        ⇅
      </span>
    </button>
  );
}
