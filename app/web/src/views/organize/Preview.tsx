// Organize step 2's middle: the preview of what a run would write (chapters on the left, volumes on the
// right), or, after a run, the volumes it wrote.
import { openFolder } from "../../api/shell";
import { counted, plural } from "../../controls/format";
import { chapterLabel, pad2 } from "../../organize/names";
import type { OrganizeSnapshot } from "../../organize/organizeState";
import { isSummary } from "../../organize/preview";
import type { OrganizePage } from "../../organize/useOrganizePage";

function MissingLine({ missing }: { missing: number[] }) {
  if (!missing.length) return null;
  const shown = missing.slice(0, 4).join(", ");
  const rest = missing.length - 4;
  return (
    <span className="pln-org-missing" title={`Missing: Ch. ${missing.join(", ")}`}>
      missing Ch. {shown}
      {rest > 0 ? ` +${rest}` : ""}
    </span>
  );
}

export function Preview({ preview }: { preview: OrganizePage["preview"] }) {
  const { hasSource, several, tickedSeries, tickedChapters, chapters, chips, volumes, multiCards } = preview;
  const missingChips = chips.filter((c) => c.missing).length;
  const fromCount = several ? tickedChapters : chapters;
  const toCount = several ? multiCards.reduce((n, c) => n + c.vols, 0) : volumes.length;
  return (
    <div className="pln-org-preview">
      <div className="pln-org-card-head">
        <strong>{hasSource ? "Preview" : "Waiting for source"}</strong>
        {several && <span className="pln-dim">{tickedSeries.length} series</span>}
      </div>
      {hasSource ? (
        <div className="pln-org-flow">
          <div className="pln-org-from">
            <div className="pln-dim">
              From {fromCount} {plural(fromCount, "chapter")}
            </div>
            {several ? (
              <div className="pln-org-cards">
                {multiCards.map((c) => (
                  <div key={c.s.path} className="pln-org-vol">
                    <strong>{c.s.title}</strong>
                    <span className="pln-dim">{counted(c.s.chapters, "chapter")}</span>
                    <span className="pln-dim">
                      {c.missing} missing {plural(c.missing, "chapter")}
                    </span>
                  </div>
                ))}
              </div>
            ) : (
              <>
                <div className="pln-org-chips">
                  {chips.map((c, i) => (
                    <span
                      key={i}
                      className={`pln-org-chip${c.missing ? " pln-missing" : ""}`}
                      title={
                        c.vol ? (c.missing ? `Missing — needed to complete Vol. ${c.vol}` : `Vol. ${c.vol}`) : undefined
                      }
                    >
                      {chapterLabel(c.x)}
                    </span>
                  ))}
                </div>
                {missingChips > 0 && (
                  <div className="pln-org-missing">
                    {missingChips} missing {plural(missingChips, "chapter")} needed to complete{" "}
                    {preview.incompleteOne === 1 ? "its volume" : "their volumes"}
                  </div>
                )}
              </>
            )}
          </div>
          <div className="pln-org-arrow" aria-hidden="true">
            →
          </div>
          <div className="pln-org-to">
            <div className="pln-dim">
              To {toCount} {plural(toCount, "volume")}
              {preview.incompleteCount > 0 ? ` · ${preview.incompleteCount} incomplete` : ""}
            </div>
            <div className="pln-org-cards">
              {several
                ? multiCards.map((c) => (
                    <div key={c.s.path} className="pln-org-vol">
                      <strong>
                        {c.vols} {plural(c.vols, "vol")}
                      </strong>
                      <span>{c.s.title}</span>
                      <span className="pln-dim">{c.incomplete} incomplete</span>
                    </div>
                  ))
                : volumes.map((v) => (
                    <div key={v.n} className={`pln-org-vol${v.incomplete ? " pln-incomplete" : ""}`}>
                      <strong>VOL.{pad2(v.n)}</strong>
                      <span>{v.range}</span>
                      <span className="pln-dim">
                        {v.count}
                        {v.expected !== undefined ? `/${v.expected}` : ""} {plural(v.expected ?? v.count, "chapter")}
                        {v.incomplete ? " · incomplete" : ""}
                      </span>
                      <MissingLine missing={v.missing} />
                    </div>
                  ))}
            </div>
          </div>
        </div>
      ) : (
        <p className="pln-dim">
          Choose a library series or browse to a folder in your library that holds loose chapter files.
        </p>
      )}
    </div>
  );
}

export function Results({ result }: { result: NonNullable<OrganizeSnapshot["orgResult"]> }) {
  const firstFile = result.length ? result[0].file : "";
  return (
    <div className="pln-org-results">
      <div className="pln-org-card-head">
        <strong>Organized volumes</strong>
        <button
          type="button"
          className="pln-btn pln-btn-ghost"
          onClick={() => void openFolder(firstFile.replace(/[\\/][^\\/]*$/, ""))}
        >
          Open folder
        </button>
      </div>
      <div className="pln-org-cards">
        {result.map((r, i) =>
          isSummary(r) ? (
            <div key={i} className="pln-org-vol">
              <strong>{r.title}</strong>
              <span className="pln-dim">
                {r.volumes} {plural(r.volumes, "volume")}
              </span>
            </div>
          ) : (
            <div key={i} className="pln-org-vol">
              <strong>VOL. {r.n}</strong>
              <span>{r.range}</span>
              <span className="pln-dim">{counted(r.chapters, "chapter")}</span>
            </div>
          ),
        )}
      </div>
    </div>
  );
}
