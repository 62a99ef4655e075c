// Settings → Reading: the reader's defaults. They go through the reader's own setters, so a current series'
// record changes with them.
import { useContext, type ReactNode } from "react";
import { BG_PRESETS } from "../../reader/prefs";
import { ReaderContext } from "../../reader/useReaderController";

function Choices<T extends string>(props: {
  label: string;
  value: T;
  options: { value: T; label: string; note?: string }[];
  onPick: (v: T) => void;
}) {
  return (
    <div className="pln-settings-row">
      <span className="pln-settings-row-label">{props.label}</span>
      <div className="pln-reader-row-ctl" role="radiogroup" aria-label={props.label}>
        {props.options.map((o) => (
          <button
            key={o.value}
            type="button"
            role="radio"
            aria-checked={props.value === o.value}
            className={`pln-seg${props.value === o.value ? " pln-active" : ""}`}
            onClick={() => props.onPick(o.value)}
          >
            {o.label}
            {o.note && <span className="pln-dim pln-small"> {o.note}</span>}
          </button>
        ))}
      </div>
    </div>
  );
}

export function ReaderSection({ frame }: { frame: (children: ReactNode) => ReactNode }) {
  const reader = useContext(ReaderContext);
  if (!reader) return null;
  const { ctl, state: s } = reader;
  return frame(
    <>
      <Choices
        label="Page layout"
        value={s.readerMode}
        options={[
          { value: "single", label: "Single" },
          { value: "double", label: "Double" },
          { value: "webtoon", label: "Webtoon", note: "long strip" },
        ]}
        onPick={(m) => ctl.setReadingMode(m)}
      />
      <Choices
        label="Reading direction"
        value={s.readerDirection}
        options={[
          { value: "ltr", label: "Left to right" },
          { value: "rtl", label: "Right to left", note: "manga" },
        ]}
        onPick={ctl.setReadingDirection}
      />
      <Choices
        label="Page fit"
        value={s.readerFit}
        options={[
          { value: "page", label: "Whole page" },
          { value: "width", label: "Fit width", note: "scroll" },
        ]}
        onPick={ctl.setReaderFit}
      />
      <Choices
        label="Background"
        value={s.readerBg}
        options={BG_PRESETS.map((b) => ({ value: b.id, label: b.label }))}
        onPick={ctl.setReaderBg}
      />
    </>,
  );
}
