// A small sample drawn with the derived colours, and how readable its texts are.
import { useMemo, type CSSProperties } from "react";
import { contrastReport, formatRatio } from "../../../theme/custom";

export function ThemePreview({ tokens }: { tokens: Record<string, string> }) {
  const report = useMemo(() => contrastReport(tokens), [tokens]);
  return (
    <div className="pln-builder-block">
      <h3>Preview</h3>
      <div
        className="pln-preview"
        style={Object.fromEntries(Object.entries(tokens).filter(([k]) => k.startsWith("--"))) as CSSProperties}
      >
        <div className="pln-preview-card">
          <div className="pln-preview-cover" />
          <div className="pln-preview-title">Series title</div>
          <div className="pln-preview-dim">12 chapters · 2 days ago</div>
          <span className="pln-preview-link">Continue</span>
        </div>
        <ul className="pln-preview-list">
          <li>Chapter 1</li>
          <li>Chapter 2</li>
        </ul>
        <div className="pln-preview-toast">✓ Saved</div>
        <button type="button" className="pln-preview-button" tabIndex={-1}>
          Read
        </button>
      </div>
      <p className={report.ok ? "pln-ok" : "pln-warn"}>
        {report.ok ? "✓ Easy to read — every text colour stands out clearly" : "! Some text may be hard to read"}
      </p>
      <p className="pln-hint">Pagelin adjusts text colours for you, so whatever you pick stays readable.</p>
      <details>
        <summary>How is this measured?</summary>
        <p className="pln-hint">
          Each number compares how bright a text colour is against what's behind it. 1:1 means identical and invisible;
          21:1 is black on white. 4.5:1 or more is the accessibility standard (WCAG AA) for comfortable reading.
        </p>
        <table className="pln-report">
          <tbody>
            {report.rows.map((r) => (
              <tr key={r.label}>
                <td>{r.label}</td>
                <td>{formatRatio(r.ratio)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </details>
    </div>
  );
}
