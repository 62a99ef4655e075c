// Organize's run bar: the queue line while several series run, the run and cover buttons, the progress.
import type { OrganizePage } from "../../organize/useOrganizePage";

export function RunBar({ page }: { page: OrganizePage }) {
  const { st, o, working } = page;
  const { run, runLabel, runEnabled, runTip, showCovers, coverTarget, addCovers } = page.runBar;
  return (
    <>
      {o.orgQueue.running && (
        <div className="pln-org-queue">
          <span>
            Queue {o.orgQueue.index}/{o.orgQueue.total}: {o.orgQueue.current}
          </span>
          {o.orgQueue.total > 1 && (
            <button
              type="button"
              className="pln-btn pln-btn-ghost"
              disabled={o.stopping}
              onClick={st.cancelOrganizeQueue}
            >
              {o.stopping ? "Stopping…" : "Stop after this series"}
            </button>
          )}
        </div>
      )}
      <div className="pln-sr-only" role="status">
        {o.orgQueue.running
          ? `Organizing ${o.orgQueue.index} of ${o.orgQueue.total}: ${o.orgQueue.current}`
          : working
            ? "Organizing…"
            : ""}
      </div>

      <div className="pln-org-runbar" data-tour-avoid="">
        <button
          type="button"
          className={`pln-btn pln-btn-accent${runTip ? " pln-org-warn" : ""}`}
          disabled={!runEnabled}
          title={runTip}
          onClick={() => void run()}
        >
          {runLabel}
        </button>
        {showCovers && coverTarget && (
          <button
            type="button"
            className="pln-btn"
            title="Fetch each volume's real cover and bake it in (CBZ only)"
            disabled={working || !!o.coverBusy}
            onClick={() => void addCovers()}
          >
            {o.coverBusy === coverTarget.path ? "Adding covers…" : "Add covers"}
          </button>
        )}
        <progress className="pln-org-progress" aria-label="Organize progress" max={100} value={o.orgPct} />
      </div>
    </>
  );
}
