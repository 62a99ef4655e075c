// Step 1 of the Optimize page: the folder to optimise, the library's series and the series of a browsed folder.
import { useLayoutEffect, useRef, useState } from "react";
import { CoverImage } from "../../controls/CoverImage";
import { DropdownSelect } from "../../controls/DropdownSelect";
import { formatSaving, formatSize, plural } from "../../controls/format";
import type { OptimizeSnapshot } from "../../optimize/optimizeState";
import { rowSaving, type LibraryRow, type SortDir, type SortKey } from "./libraryRows";

const SORTS = [
  { value: "title", label: "Title A–Z" },
  { value: "size", label: "Series size" },
  { value: "volumes", label: "Volume count" },
];

interface Props {
  s: OptimizeSnapshot;
  busy: boolean;
  rows: LibraryRow[];
  shown: LibraryRow[];
  ticked: ReadonlySet<string>;
  search: string;
  setSearch: (v: string) => void;
  sortKey: SortKey;
  sortDir: SortDir;
  setSortKey: (k: SortKey) => void;
  toggleSortDir: () => void;
  toggle: (row: LibraryRow) => void;
  tickAll: () => void;
  clearTicks: () => void;
  onBrowse: () => void;
  onCandidate: (path: string) => void;
  onRunAll: () => void;
  onCancelQueue: () => void;
  openFolder: (path: string) => void;
}

/** The list fills the window down to 42 px above its bottom edge, and is never shorter than 180 px. */
function useFillHeight() {
  const ref = useRef<HTMLDivElement>(null);
  const [height, setHeight] = useState(180);
  useLayoutEffect(() => {
    const measure = () => {
      const top = ref.current?.getBoundingClientRect().top ?? 0;
      setHeight(Math.max(180, Math.round(window.innerHeight - top - 42)));
    };
    measure();
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, []);
  return { ref, height };
}

function LibraryList({ rows, s, ...p }: Omit<Props, "onBrowse" | "onCandidate" | "onRunAll" | "onCancelQueue">) {
  const fill = useFillHeight();
  const tickedBytes = rows.reduce((n, r) => n + (p.ticked.has(r.path) ? (r.bytes ?? 0) : 0), 0);
  const q = s.queue;
  return (
    <div className="pln-opt-block">
      <div className="pln-opt-block-head">
        <span className="pln-opt-label">Library series</span>
        <span className="pln-dim">
          {p.ticked.size} selected{p.ticked.size > 0 && tickedBytes > 0 ? ` · ${formatSize(tickedBytes)}` : ""}
        </span>
      </div>
      <input
        className="pln-input pln-opt-search"
        type="search"
        placeholder="Search your library…"
        aria-label="Search your library"
        data-view-search=""
        value={p.search}
        onChange={(e) => p.setSearch(e.target.value)}
      />
      <div className="pln-opt-tools">
        <button type="button" className="pln-btn pln-small" disabled={p.busy} onClick={p.tickAll}>
          Select all ({p.shown.length})
        </button>
        <button
          type="button"
          className="pln-btn pln-small"
          disabled={p.busy || p.ticked.size === 0}
          onClick={p.clearTicks}
        >
          Clear
        </button>
        <span className="pln-opt-spacer" />
        <span className="pln-dim">Sort</span>
        <DropdownSelect
          value={p.sortKey}
          options={SORTS}
          onChange={(v) => p.setSortKey(v as SortKey)}
          ariaLabel="Sort series by"
          size="sm"
        />
        <button type="button" className="pln-btn pln-small pln-btn-ghost" onClick={p.toggleSortDir}>
          {p.sortDir === "asc" ? "Ascending" : "Descending"}
        </button>
      </div>
      {q.running && (
        <div className="pln-opt-queue-line">
          Queue {q.index}/{q.total} · {q.current}
        </div>
      )}
      <div ref={fill.ref} className="pln-opt-list" style={{ height: fill.height }}>
        {p.shown.length === 0 && <div className="pln-dim pln-opt-empty">No series match “{p.search.trim()}”.</div>}
        {p.shown.map((r) => {
          const on = p.ticked.has(r.path);
          const saving = rowSaving(s.savings, r);
          const saved = saving ? formatSaving(saving.input, saving.output) : "";
          return (
            <div
              key={r.path}
              className={`pln-opt-row${on ? " pln-active" : ""}${p.busy ? " pln-opt-row-off" : ""}`}
              onClick={() => p.toggle(r)}
            >
              <input
                type="checkbox"
                aria-label={`Select ${r.title}`}
                checked={on}
                disabled={p.busy}
                onClick={(e) => e.stopPropagation()}
                onChange={() => p.toggle(r)}
              />
              <CoverImage src={r.cover} fallback={r.coverFallback} className="pln-cover-inline pln-opt-cover" />
              <div className="pln-opt-row-text">
                <div className="pln-opt-row-title">{r.title}</div>
                <div className="pln-dim pln-small">
                  {r.volumes > 0
                    ? `${r.volumes} ${plural(r.volumes, "volume")}`
                    : `${r.chapters} ${plural(r.chapters, "chapter")}`}
                  {r.bytes !== undefined && r.bytes > 0 ? ` · ${formatSize(r.bytes)}` : ""}
                  {saved && <span className="pln-ok"> · optimized copy {saved}</span>}
                  {!on && (s.optPath === r.dir || s.optPath === r.path) && (
                    <span className="pln-opt-current"> Current source</span>
                  )}
                </div>
              </div>
              <button
                type="button"
                className="pln-btn pln-btn-ghost pln-small"
                title="Open this series' folder"
                aria-label={`Open folder for ${r.title}`}
                onClick={(e) => {
                  e.stopPropagation();
                  p.openFolder(r.path);
                }}
              >
                ⌂
              </button>
            </div>
          );
        })}
      </div>
    </div>
  );
}

export function SourcePanel(p: Props) {
  const { s } = p;
  const q = s.queue;
  const hasLibrary = p.rows.length > 0;
  return (
    <section className="pln-opt-panel" aria-labelledby="opt-step1">
      <div className="pln-opt-eyebrow">STEP 1</div>
      <div className="pln-opt-panel-head">
        <h2 id="opt-step1">Choose what to optimize</h2>
        <button type="button" className="pln-btn" onClick={p.onBrowse}>
          Browse
        </button>
      </div>
      <div className="pln-opt-source">
        <span className="pln-opt-label">CURRENT SOURCE</span>
        <span className="pln-opt-path">{s.optPath || s.optRootPath || "No folder selected"}</span>
      </div>
      {hasLibrary && <LibraryList {...p} />}
      {s.candidates.length > 0 && (
        <div className="pln-opt-block">
          <div className="pln-opt-block-head">
            <span className="pln-opt-label">Series found in this folder</span>
            {q.running ? (
              <button type="button" className="pln-btn pln-small" onClick={p.onCancelQueue}>
                Cancel queue
              </button>
            ) : (
              <button type="button" className="pln-btn pln-small" disabled={p.busy} onClick={p.onRunAll}>
                Optimize all
              </button>
            )}
          </div>
          {q.running && !hasLibrary && (
            <div className="pln-opt-queue-line">
              Queue {q.index}/{q.total} · {q.current}
            </div>
          )}
          <div className="pln-opt-candidates">
            {s.candidates.map((c) => {
              const saving = s.savings[c.path];
              const saved = saving ? formatSaving(saving.input, saving.output) : "";
              return (
                <button
                  key={c.path}
                  type="button"
                  className={`pln-opt-candidate${s.optPath === c.path ? " pln-active" : ""}`}
                  disabled={q.running}
                  onClick={() => p.onCandidate(c.path)}
                >
                  <span className="pln-opt-row-title">{c.title}</span>
                  <span className="pln-dim pln-small">
                    {c.chapters} {plural(c.chapters, "chapter")}
                  </span>
                  <span className={c.optimized ? "pln-ok pln-small" : "pln-dim pln-small"}>
                    {c.optimized ? `optimized${saved ? ` · ${saved}` : ""}` : "pending"}
                  </span>
                </button>
              );
            })}
          </div>
        </div>
      )}
      {!hasLibrary && s.candidates.length === 0 && (
        <div className="pln-opt-empty">
          <p>No library series loaded yet.</p>
          <p className="pln-dim">Use Browse to pick a folder with images or CBZ archives.</p>
        </div>
      )}
    </section>
  );
}
