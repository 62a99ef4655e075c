// The bar at the foot of step 2: progress and stop while a run goes on, else the settings in short and the
// button that starts the run that fits the selection.
import { formatSize } from "../../controls/format";
import type { OptimizeSnapshot } from "../../optimize/optimizeState";

export interface RunChoice {
  label: string;
  disabled: boolean;
  run: () => void;
}

export const progressPercent = (p: OptimizeSnapshot["progress"]) =>
  p && p.total > 0 ? Math.min(100, Math.round((p.done / p.total) * 100)) : 0;

export function RunBar({
  s,
  estimate,
  choice,
  onStop,
  onCancelQueue,
}: {
  s: OptimizeSnapshot;
  estimate: number | null;
  choice: RunChoice;
  onStop: () => void;
  onCancelQueue: () => void;
}) {
  const q = s.queue;
  if (s.running || q.running) {
    const p = s.progress;
    const pct = progressPercent(p);
    const label = p?.label && p.label !== "Starting…" ? ` · ${p.label}` : "";
    return (
      <div className="pln-opt-runbar pln-opt-running" data-tour-avoid="">
        <div className="pln-opt-run-line">
          <span>
            {q.running ? `Series ${q.index}/${q.total} · ` : ""}
            {p && p.total > 0 ? `${p.done} / ${p.total}` : "Starting…"}
            {label}
          </span>
          <span>
            {pct}%{s.timeLeft ? ` · ${s.timeLeft} left` : ""}
          </span>
        </div>
        <div
          className="pln-gauge-bar pln-opt-gauge"
          role="progressbar"
          aria-label="Optimize progress"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={pct}
        >
          <span style={{ width: `${pct}%` }} />
        </div>
        <button type="button" className="pln-btn" onClick={q.running ? onCancelQueue : onStop}>
          {q.running ? "Cancel queue" : "Stop"}
        </button>
        <span className="pln-sr-only" role="status">
          {q.running ? `Optimizing series ${q.index} of ${q.total}: ${q.current}` : "Optimizing…"}
        </span>
      </div>
    );
  }
  return (
    <div className="pln-opt-runbar" data-tour-avoid="">
      <span className="pln-opt-summary">
        {s.format.toUpperCase()} · q{s.quality}
        {s.maxWidth > 0 ? ` · ${s.maxWidth}px` : ""}
        {s.grayscale ? " · gray" : ""}
        {estimate !== null ? ` · ≈ ${formatSize(estimate)}` : ""}
      </span>
      <button type="button" className="pln-btn pln-btn-accent" disabled={choice.disabled} onClick={choice.run}>
        {choice.label}
      </button>
    </div>
  );
}
