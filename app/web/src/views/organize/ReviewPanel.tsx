// Organize step 2: the source card, the output format, the file-name pattern, the cover switch, then the
// preview (or the run's result) and the run bar.
import { exampleFileName } from "../../organize/names";
import { NameEditor } from "../shared/NameEditor";
import type { OrgFormat } from "../../organize/organizeState";
import type { OrganizePage } from "../../organize/useOrganizePage";
import { Preview, Results } from "./Preview";
import { RunBar } from "./RunBar";

const PAGE_FORMATS: { id: OrgFormat; note: string }[] = [
  { id: "cbz", note: "Best for manga readers" },
  { id: "epub", note: "Best for e-readers" },
  { id: "pdf", note: "Easy to share" },
];

export function ReviewPanel({ page, onHistory }: { page: OrganizePage; onHistory: () => void }) {
  const { st, o, working, source } = page;
  const { cardTitle, several } = source;
  return (
    <section className="pln-org-panel" aria-labelledby="pln-org-step2">
      <div className="pln-org-step">STEP 2</div>
      <div className="pln-org-panel-head">
        <h2 id="pln-org-step2">Review and run</h2>
        {o.orgHistory.length > 0 && (
          <button
            type="button"
            className="pln-btn pln-btn-ghost"
            title="Recent organize operations"
            onClick={onHistory}
          >
            History
          </button>
        )}
      </div>
      <div className="pln-org-card pln-org-source">
        <span className="pln-org-glyph" aria-hidden="true">
          {several ? "▤" : (cardTitle === "No series selected" ? "?" : (cardTitle[0] ?? "?")).toUpperCase()}
        </span>
        <span className="pln-org-row-text">
          <span className="pln-org-row-title">{cardTitle}</span>
          <span className="pln-dim">{source.cardSub}</span>
        </span>
      </div>
      <div className="pln-org-formats" role="group" aria-label="Output format">
        {PAGE_FORMATS.map((f) => (
          <button
            key={f.id}
            type="button"
            className={`pln-org-format${o.orgFormat === f.id ? " pln-active" : ""}`}
            aria-pressed={o.orgFormat === f.id}
            disabled={working}
            onClick={() => st.setOrgFormat(f.id)}
          >
            <strong>.{f.id}</strong>
            <span className="pln-dim">{f.note}</span>
          </button>
        ))}
      </div>
      <div className="pln-org-card">
        <div className="pln-org-card-head">
          <strong>File name format</strong>
          <span className="pln-org-tag">editable</span>
        </div>
        <p className="pln-dim pln-org-help">
          Choose how Pagelin should name each volume file. You can use the buttons below or write your own pattern.
        </p>
        <NameEditor
          template={o.orgNameTemplate}
          onChange={st.setOrgNameTemplate}
          example={exampleFileName(o.orgNameTemplate, source.exampleName, o.orgFormat)}
          exampleLabel="Example output"
        />
      </div>
      {o.orgFormat === "cbz" && (
        <div className="pln-org-card pln-org-covers">
          <span className="pln-org-row-text">
            <strong>Add volume covers</strong>
            <span className="pln-dim">Bakes each volume’s real cover in as its first page.</span>
          </span>
          <input
            type="checkbox"
            role="switch"
            className="pln-switch"
            aria-label="Add volume covers"
            checked={o.addCovers}
            disabled={working}
            onChange={(e) => st.setAddCovers(e.target.checked)}
          />
        </div>
      )}
      {o.org !== "done" && <Preview preview={page.preview} />}
      {o.org === "done" && <Results result={o.orgResult ?? []} />}
      <RunBar page={page} />
    </section>
  );
}
