// What the Duplicates view shows below its top row: the scan's progress, the groups found with their
// selection, or what to do first; the selection bar and the announcement for screen readers.
import { SelectionBar } from "../../controls/SelectionBar";
import { counted, plural } from "../../controls/format";
import { allCopies, everyPage, groupAll, groupCopies, pageKey, toggled, withAdded } from "../../dedup/dedupModel";
import type { DuplicatesState } from "../../dedup/useDuplicates";
import { GroupCard } from "./GroupCard";

export function Results({ dd }: { dd: DuplicatesState }) {
  const { scanning, progress, percent, result, groups, copies, title, typeText, series, selection, setSelection } = dd;
  return (
    <>
      <div className="pln-dd-content">
        {scanning ? (
          <div className="pln-dd-progress">
            <p>Scanning {title}…</p>
            <div className="pln-dd-bar" role="progressbar" aria-label={`Scanning ${title}`}>
              <div style={{ width: percent === null ? "4%" : `${(progress!.done / progress!.total) * 100}%` }} />
            </div>
            <p className="pln-dd-faint">
              {percent !== null && `${percent}% · `}
              {progress?.label || "Working…"}
              {percent !== null && ` · ${progress!.done}/${progress!.total}`}
            </p>
          </div>
        ) : result && groups.length === 0 ? (
          <div className="pln-dd-empty">
            <span className="pln-dd-ok">✓</span>
            <h2>No duplicates found</h2>
            <p>Every page in this series is unique with these settings.</p>
          </div>
        ) : result ? (
          <>
            <div className="pln-dd-summary">
              <span>
                {counted(result.scanned_pages, "page")} · {counted(result.chapters, "chapter")} scanned
              </span>
              <span className="pln-dd-spacer" />
              <button
                type="button"
                className="pln-dd-link"
                title="Pick every copy but the first page of each group"
                onClick={() => setSelection(allCopies(groups))}
              >
                Select copies
              </button>
              <button
                type="button"
                className="pln-dd-link"
                title="Pick every page, the first ones too — nothing of these pages is left"
                onClick={() => setSelection(everyPage(groups))}
              >
                Select every page
              </button>
              {selection.size > 0 && (
                <button type="button" className="pln-dd-link" onClick={() => setSelection(new Set())}>
                  Clear
                </button>
              )}
            </div>
            {groups.map((g) => (
              <GroupCard
                key={g.id}
                group={g}
                selection={selection}
                previewKey={dd.preview ? pageKey(dd.preview) : null}
                onToggle={(p) => setSelection((s) => toggled(s, p))}
                onPreview={dd.openPreview}
                onCopies={() => setSelection((s) => withAdded(s, groupCopies(g)))}
                onAll={() => setSelection((s) => withAdded(s, groupAll(g)))}
              />
            ))}
          </>
        ) : series ? (
          <div className="pln-dd-empty">
            <h2>Scan {title} for duplicates</h2>
            <p>{typeText || "Pick a scan type"}. Each group keeps its first page, so you only pick the copies.</p>
          </div>
        ) : (
          <div className="pln-dd-empty">
            <h2>Pick a series to scan for repeated pages</h2>
            <ol>
              <li>Pick a series on the left</li>
              <li>Choose Exact (fast) or Similar (slower, finds re-scans)</li>
              <li>Review the groups, then delete the copies you don't need</li>
            </ol>
          </div>
        )}
      </div>
      {selection.size > 0 && (
        <div className="pln-dd-selbar">
          <SelectionBar
            count={selection.size}
            noun={plural(selection.size, "page")}
            onClear={() => setSelection(new Set())}
          >
            <button type="button" className="pln-dd-delete" disabled={dd.deleting} onClick={dd.remove}>
              {dd.deleting ? "Deleting…" : dd.removeText}
            </button>
          </SelectionBar>
        </div>
      )}
      <div className="pln-sr-only" role="status" aria-live="polite">
        {scanning
          ? `Scanning ${title}${percent !== null ? `, ${Math.floor(percent / 25) * 25}%` : ""}`
          : result && !result.cancelled && groups.length > 0
            ? `${counted(groups.length, "group")} of duplicates found, ${counted(copies, "copy", "copies")}.`
            : ""}
      </div>
    </>
  );
}
