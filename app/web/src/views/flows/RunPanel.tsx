// The current run under the canvas: status, controls, progress and the log.
import type { FlowEngine } from "../../flows/engine";

export function RunPanel({ engine }: { engine: FlowEngine }) {
  const run = engine.run;
  if (!run) return null;
  const { status } = run;
  const active = status === "running" || status === "waiting";
  const dot = active ? "active" : status === "done" ? "done" : status === "stopped" ? "stopped" : "idle";
  const n = run.targets.length;
  const state =
    status === "done"
      ? "Completed"
      : status === "stopped"
        ? "Stopped"
        : status === "paused"
          ? "Paused"
          : `Series ${Math.min(run.targetIndex + 1, n)}/${n} · ${run.targets[run.targetIndex]?.title ?? ""}`;
  const pr = run.progress;
  const pct = pr && pr.total ? Math.round((pr.done / pr.total) * 100) : null;
  return (
    <section className="pln-fl-run" aria-label="Current run">
      <header className="pln-fl-run-head">
        <span className={`pln-fl-dot pln-fl-dot-${dot}`} aria-hidden="true" />
        <strong>{run.flowName}</strong>
        <span className="pln-fl-mono">{state}</span>
        <span className="pln-fl-spacer" />
        {active && (
          <button type="button" className="pln-btn pln-btn-sm" onClick={() => engine.pause()}>
            Pause
          </button>
        )}
        {status === "paused" && (
          <button type="button" className="pln-btn pln-btn-sm" onClick={() => engine.resume()}>
            Resume
          </button>
        )}
        {(active || status === "paused") && (
          <button type="button" className="pln-btn pln-btn-sm pln-btn-danger" onClick={() => engine.stop()}>
            Stop
          </button>
        )}
        {(status === "done" || status === "stopped") && (
          <button type="button" className="pln-btn pln-btn-sm" onClick={() => engine.clearRun()}>
            Close
          </button>
        )}
      </header>
      {pr && (
        <div className="pln-fl-progress">
          <span>{pr.label || pr.blockType}</span>
          {pct !== null && <span className="pln-fl-mono">{pct}%</span>}
          <div
            className={`pln-fl-bar${pr.total ? "" : " pln-fl-bar-open"}`}
            role="progressbar"
            aria-label={run.flowName}
            aria-valuenow={pct ?? undefined}
          >
            <div style={{ width: pr.total ? `${pct}%` : "100%" }} />
          </div>
        </div>
      )}
      <ol className="pln-fl-log" aria-live="polite">
        {run.log.slice(-100).map((e, i) => (
          <li key={`${e.at}-${i}`} className={`pln-fl-log-${e.level}`}>
            {e.text}
          </li>
        ))}
      </ol>
    </section>
  );
}
