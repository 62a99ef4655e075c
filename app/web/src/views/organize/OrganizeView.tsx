// The Organize page: the source (a library series, several, or any folder) and the review-and-run panel
// with the format, the file-name pattern, the volume preview, the run and its history.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { openFolder } from "../../api/shell";
import type { OrganizedVolume, VolumeCompleteness } from "../../api/organize";
import { planCompleteness } from "../../api/organize";
import { plural } from "../../controls/format";
import { useToasts } from "../../controls/toasts";
import { useRoot } from "../../frameState/context";
import type { LibrarySeries } from "../../library/types";
import { HistoryDialog } from "../../controls/HistoryDialog";
import { chapterLabel, exampleFileName, pad2, previewRange } from "../../organize/names";
import { NameEditor } from "../../organize/NameEditor";
import { organizeState, useOrganize } from "../../organize/useOrganize";
import type { OrganizeRun, OrgFormat, SeriesSummary } from "../../organize/organizeState";
import "./organize.css";

const PAGE_FORMATS: { id: OrgFormat; note: string }[] = [
  { id: "cbz", note: "Best for manga readers" },
  { id: "epub", note: "Best for e-readers" },
  { id: "pdf", note: "Easy to share" },
];

/** The series' organised formats: the library's, plus those of recorded runs, upper case, sorted. */
export function organizedFormats(series: LibrarySeries, history: readonly OrganizeRun[]): string[] {
  const all = [
    ...(series.organizedFormats ?? []),
    ...history.filter((r) => r.path === series.path).map((r) => (r.format || "cbz").toUpperCase()),
  ];
  return [...new Set(all)].sort();
}

interface VolumeCard {
  n: number;
  range: string;
  count: number;
  expected?: number;
  incomplete: boolean;
  missing: number[];
}

/** The "To" column for one source. */
export function previewVolumes(
  completeness: readonly VolumeCompleteness[] | null,
  plan: readonly { n: number; chapters: number[] }[] | undefined,
  chapters: number,
): VolumeCard[] {
  if (completeness?.length) {
    return completeness
      .filter((c) => c.present > 0)
      .map((c) => {
        const pv = plan?.find((p) => p.n === c.n);
        const incomplete = c.missing.length > 0;
        return {
          n: c.n,
          range: pv?.chapters.length ? previewRange(pv.chapters) : `${c.present} ch`,
          count: incomplete ? c.present : c.expected || pv?.chapters.length || c.present,
          expected: incomplete ? c.expected : undefined,
          incomplete,
          missing: c.missing,
        };
      });
  }
  if (plan?.length)
    return plan
      .filter((p) => p.chapters.length > 0)
      .map((p) => ({
        n: p.n,
        range: previewRange(p.chapters),
        count: p.chapters.length,
        incomplete: false,
        missing: [],
      }));
  const out: VolumeCard[] = [];
  for (let k = 1; 8 * (k - 1) < chapters; k++) {
    const first = 8 * k - 7;
    const last = Math.min(8 * k, chapters);
    out.push({
      n: k,
      range: first === last ? `Ch. ${first}` : `Ch. ${first}-${last}`,
      count: last - first + 1,
      incomplete: false,
      missing: [],
    });
  }
  return out;
}

const isSummary = (r: OrganizedVolume | SeriesSummary): r is SeriesSummary => "series" in r;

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

export default function OrganizeView() {
  const root = useRoot();
  const toasts = useToasts();
  const st = organizeState();
  const o = useOrganize();
  const series = root.library.source;
  const libraryRoot = root.library.folders.roots[0] ?? st.libraryRoot();
  const [ticked, setTicked] = useState<string[]>([]);
  const [query, setQuery] = useState("");
  const [historyOpen, setHistoryOpen] = useState(false);
  const working = o.org === "working";

  // Opening the view with no source takes the library root, else the series open in the reader.
  useEffect(() => {
    if (st.get().orgRootPath) return;
    const rootPath = st.libraryRoot();
    if (rootPath) void st.selectOrgFolder(rootPath, false, true);
    else if (root.openSeries?.path) void st.selectOrgFolder(root.openSeries.path, false, false);
    // Only on opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Ticked paths that left the library are unticked.
  useEffect(() => {
    const paths = new Set(series.map((s) => s.path));
    setTicked((t) => (t.every((p) => paths.has(p)) ? t : t.filter((p) => paths.has(p))));
  }, [series]);

  const withPath = useMemo(() => series.filter((s): s is LibrarySeries & { path: string } => !!s.path), [series]);
  const formatsOf = (s: LibrarySeries) => organizedFormats(s, o.orgHistory);
  const loose = withPath.filter((s) => formatsOf(s).length === 0);
  const done = withPath.filter((s) => formatsOf(s).length > 0);
  const q = query.trim().toLowerCase();
  const shown = (list: typeof withPath) => (q ? list.filter((s) => s.title.toLowerCase().includes(q)) : list);
  const tickedSeries = withPath.filter((s) => ticked.includes(s.path));
  const one = tickedSeries.length === 1 ? tickedSeries[0] : null;
  const several = tickedSeries.length > 1;
  const folderMode = ticked.length === 0 && !!o.orgPath && !withPath.some((s) => s.path === o.orgPath);
  const sourceSeries = one ?? (folderMode ? null : (withPath.find((s) => s.path === o.orgPath) ?? null));

  const setTicks = (next: string[]) => {
    setTicked(next);
    const only = withPath.find((s) => s.path === next[0]);
    if (next.length === 1 && only) void st.selectOrgFolder(only.path, false, false);
    else st.clearOrgSelection();
  };
  const toggle = (path: string) => {
    if (working) return;
    setTicks(ticked.includes(path) ? ticked.filter((p) => p !== path) : [...ticked, path]);
  };

  const cardTitle = several
    ? `${tickedSeries.length} series selected`
    : one
      ? one.title
      : folderMode
        ? o.orgName || "No series selected"
        : "No series selected";
  const tickedChapters = tickedSeries.reduce((n, s) => n + (s.chapters || 0), 0);
  const cardSub = several
    ? `${tickedChapters} chapters across ${tickedSeries.length} series`
    : one
      ? `${tickedChapters} chapters selected`
      : folderMode
        ? `${o.orgChapters} chapters found locally`
        : "Choose a series or folder to begin";
  const hasSource = several || !!one || folderMode;
  const exampleName = several || !hasSource ? "Example Series" : cardTitle;

  const plan = (sourceSeries?.volumePlan as { n: number; chapters: number[] }[] | undefined) ?? undefined;
  const chapters = one ? one.chapters || 0 : o.orgChapters;
  const volumes = hasSource && !several ? previewVolumes(o.orgCompleteness, plan, chapters) : [];
  const incompleteOne = volumes.filter((v) => v.incomplete).length;

  // Several series: each card's volumes, by plan completeness when the series has a plan.
  const [multi, setMulti] = useState<Record<string, VolumeCompleteness[]>>({});
  useEffect(() => {
    if (!several) return;
    let alive = true;
    void (async () => {
      const found: Record<string, VolumeCompleteness[]> = {};
      for (const s of tickedSeries) {
        const entryPlan = s.volumePlan ?? st.catalogue().match(s.title)?.volumePlan;
        if (!entryPlan?.length) continue;
        found[s.path] = await planCompleteness(s.path, entryPlan);
        if (!alive) return;
      }
      setMulti(found);
    })();
    return () => {
      alive = false;
    };
    // The selection is what counts, not the list object.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [several, ticked.join("\n")]);
  const multiCards = tickedSeries.map((s) => {
    const c = multi[s.path];
    return c
      ? {
          s,
          vols: c.filter((v) => v.present > 0).length,
          incomplete: c.filter((v) => v.present > 0 && v.missing.length > 0).length,
          missing: c.reduce((m, v) => m + v.missing.length, 0),
        }
      : { s, vols: Math.ceil((s.chapters || 0) / 8), incomplete: 0, missing: 0 };
  });
  const incompleteMulti = multiCards.reduce((n, c) => n + c.incomplete, 0);
  const incompleteCount = several ? incompleteMulti : incompleteOne;

  const chips =
    o.orgCompleteness?.length && plan
      ? o.orgCompleteness
          .filter((c) => c.present > 0)
          .flatMap((c) => {
            const pv = plan.find((p) => p.n === c.n);
            const list = pv?.chapters.length ? pv.chapters : c.missing;
            return list.map((x) => ({ x, vol: c.n, missing: c.missing.includes(x) }));
          })
      : Array.from({ length: chapters }, (_, i) => ({ x: i + 1, vol: 0, missing: false }));
  const missingChips = chips.filter((c) => c.missing).length;

  // The list fills the window below its top.
  const listRef = useRef<HTMLDivElement>(null);
  const [listHeight, setListHeight] = useState(160);
  useLayoutEffect(() => {
    const fit = () => {
      const top = listRef.current?.getBoundingClientRect().top ?? 0;
      setListHeight(Math.max(160, Math.floor(window.innerHeight - top - 42)));
    };
    fit();
    const t = window.setTimeout(fit, 60);
    window.addEventListener("resize", fit);
    const ro = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(fit);
    if (listRef.current?.parentElement) ro?.observe(listRef.current.parentElement);
    return () => {
      window.clearTimeout(t);
      window.removeEventListener("resize", fit);
      ro?.disconnect();
    };
  }, [withPath.length]);

  const coverTarget = one
    ? { path: one.path, title: one.title }
    : folderMode && o.orgPath
      ? { path: o.orgPath, title: o.orgName }
      : null;
  const showCovers =
    tickedSeries.length < 2 && !!coverTarget && ((one ? formatsOf(one).includes("CBZ") : false) || o.org === "done");

  const addCovers = async () => {
    if (!coverTarget) return;
    const r = await st.addCoversToSeries(coverTarget);
    if (r)
      toasts.push(
        `Added ${r.added} of ${r.total} ${plural(r.total, "cover")} — rescan the series if the grid still shows the old ones.`,
        r.added > 0 ? "success" : "error",
      );
  };

  const run = async () => {
    if (ticked.length) {
      const paths = await st.runOrganizeSelected(
        tickedSeries.map((s) => ({ path: s.path, title: s.title, chapters: s.chapters })),
      );
      if (paths.length) setTicked((t) => t.filter((p) => !paths.includes(p)));
    } else await st.runOrganize();
  };
  const runLabel = ticked.length
    ? `Organize selected (${ticked.length})`
    : o.org === "done"
      ? "Organize again"
      : working
        ? "Organizing…"
        : "Organize automatically";
  const runEnabled = !working && (ticked.length > 0 || (folderMode && !!o.orgPath));
  const partialsOne = o.orgIncomplete?.partials.length ?? 0;
  const warnCount = several ? incompleteMulti : partialsOne;
  const runTip =
    warnCount > 0 && o.org !== "done"
      ? several
        ? `${warnCount} ${warnCount === 1 ? "volume is" : "volumes are"} missing chapters across the selected series — you'll be asked how to proceed`
        : `${warnCount} ${warnCount === 1 ? "volume is" : "volumes are"} missing chapters — you'll be asked how to proceed`
      : undefined;

  const sourceLine = several
    ? `${tickedSeries.length} series from ${libraryRoot || "your library"}`
    : one
      ? one.path
      : folderMode
        ? o.orgPath
        : libraryRoot || (withPath.length ? "Your library" : "No folder selected");

  const row = (s: LibrarySeries & { path: string }) => {
    const on = ticked.includes(s.path);
    const cover = root.covers[s.path] ?? s.coverImage;
    return (
      <div
        key={s.path}
        className={`pln-org-row${on ? " pln-selected" : ""}`}
        onClick={() => toggle(s.path)}
        role="presentation"
      >
        <input
          type="checkbox"
          aria-label={`Select ${s.title}`}
          checked={on}
          disabled={working}
          onChange={() => toggle(s.path)}
          onClick={(e) => e.stopPropagation()}
        />
        <span className="pln-org-cover" style={{ background: s.bg }}>
          {cover ? <img src={cover} alt="" /> : (s.title[0] ?? "?").toUpperCase()}
        </span>
        <span className="pln-org-row-text">
          <span className="pln-org-row-title">{s.title}</span>
          <span className="pln-dim">{s.chapters} chapters</span>
        </span>
        {formatsOf(s).map((f) => (
          <span key={f} className="pln-org-tag">
            Already organized as {f}
          </span>
        ))}
        <button
          type="button"
          className="pln-btn pln-btn-ghost pln-org-folder"
          title="Open this series' folder"
          aria-label={`Open folder for ${s.title}`}
          onClick={(e) => {
            e.stopPropagation();
            void openFolder(s.path);
          }}
        >
          📁
        </button>
      </div>
    );
  };

  const result = o.orgResult ?? [];
  const firstFile = result.length ? (isSummary(result[0]) ? result[0].file : result[0].file) : "";

  return (
    <div className="pln-page pln-organize">
      <header className="pln-page-header">
        <h1>Organize</h1>
        <p className="pln-dim">
          Turn loose chapter folders or archives into clean, catalog-matched volumes. Every step is recorded and can be
          undone.
        </p>
      </header>
      {o.orgError && (
        <div className="pln-org-error" role="alert">
          {o.orgError}
        </div>
      )}
      <div className="pln-org-panels">
        <section className="pln-org-panel" aria-labelledby="pln-org-step1">
          <div className="pln-org-step">STEP 1</div>
          <div className="pln-org-panel-head">
            <h2 id="pln-org-step1">Choose what to organize</h2>
            <button type="button" className="pln-btn" onClick={() => void st.chooseOrgFolder()} disabled={working}>
              Browse
            </button>
          </div>
          <div className="pln-org-current">
            <span className="pln-org-eyebrow">CURRENT SOURCE</span>
            <span className="pln-org-source-line">{sourceLine}</span>
          </div>
          {withPath.length > 0 ? (
            <>
              <div className="pln-org-list-head">
                <span>Library series</span>
                <span className="pln-dim">{ticked.length} selected</span>
              </div>
              <input
                className="pln-input"
                placeholder="Search your library…"
                aria-label="Search your library"
                value={query}
                onChange={(e) => setQuery(e.target.value)}
              />
              <div className="pln-org-list-tools">
                <button
                  type="button"
                  className="pln-btn pln-btn-ghost"
                  disabled={working || loose.length === 0}
                  onClick={() => setTicks(loose.map((s) => s.path))}
                >
                  Select all ({loose.length})
                </button>
                <button
                  type="button"
                  className="pln-btn pln-btn-ghost"
                  disabled={working || ticked.length === 0}
                  onClick={() => setTicks([])}
                >
                  Clear
                </button>
              </div>
              <div className="pln-org-list" ref={listRef} style={{ height: listHeight }}>
                {shown(loose).map(row)}
                {done.length > 0 && (
                  <div className="pln-org-divider">
                    Already organized <span className="pln-dim">{done.length}</span>
                  </div>
                )}
                {shown(done).map(row)}
              </div>
            </>
          ) : (
            <div className="pln-org-empty">
              <p>No library series loaded yet.</p>
              <p className="pln-dim">Use Browse to pick a folder with loose chapters.</p>
            </div>
          )}
        </section>

        <section className="pln-org-panel" aria-labelledby="pln-org-step2">
          <div className="pln-org-step">STEP 2</div>
          <div className="pln-org-panel-head">
            <h2 id="pln-org-step2">Review and run</h2>
            {o.orgHistory.length > 0 && (
              <button
                type="button"
                className="pln-btn pln-btn-ghost"
                title="Recent organize operations"
                onClick={() => setHistoryOpen(true)}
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
              <span className="pln-dim">{cardSub}</span>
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
              example={exampleFileName(o.orgNameTemplate, exampleName, o.orgFormat)}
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

          {o.org !== "done" && (
            <div className="pln-org-preview">
              <div className="pln-org-card-head">
                <strong>{hasSource ? "Preview" : "Waiting for source"}</strong>
                {several && <span className="pln-dim">{tickedSeries.length} series</span>}
              </div>
              {hasSource ? (
                <div className="pln-org-flow">
                  <div className="pln-org-from">
                    <div className="pln-dim">
                      From {several ? tickedChapters : chapters}{" "}
                      {plural(several ? tickedChapters : chapters, "chapter")}
                    </div>
                    {several ? (
                      <div className="pln-org-cards">
                        {multiCards.map((c) => (
                          <div key={c.s.path} className="pln-org-vol">
                            <strong>{c.s.title}</strong>
                            <span className="pln-dim">{c.s.chapters} chapters</span>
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
                                c.vol
                                  ? c.missing
                                    ? `Missing — needed to complete Vol. ${c.vol}`
                                    : `Vol. ${c.vol}`
                                  : undefined
                              }
                            >
                              {chapterLabel(c.x)}
                            </span>
                          ))}
                        </div>
                        {missingChips > 0 && (
                          <div className="pln-org-missing">
                            {missingChips} missing {plural(missingChips, "chapter")} needed to complete{" "}
                            {incompleteOne === 1 ? "its volume" : "their volumes"}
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
                      To {several ? multiCards.reduce((n, c) => n + c.vols, 0) : volumes.length}{" "}
                      {plural(several ? multiCards.reduce((n, c) => n + c.vols, 0) : volumes.length, "volume")}
                      {incompleteCount > 0 ? ` · ${incompleteCount} incomplete` : ""}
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
                                {v.expected !== undefined ? `/${v.expected}` : ""} chapters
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
                  Choose a library series or browse to any folder that contains loose chapter files.
                </p>
              )}
            </div>
          )}

          {o.org === "done" && (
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
                      <span className="pln-dim">{r.chapters} chapters</span>
                    </div>
                  ),
                )}
              </div>
            </div>
          )}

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

          <div className="pln-org-runbar">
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
        </section>
      </div>
      {historyOpen && (
        <HistoryDialog
          history={o.orgHistory}
          heading="Recent organize operations"
          note="Undo removes the volumes a run packed."
          meta={(r) => `${r.volumes} ${(r.format || "cbz").toUpperCase()} volumes · ${new Date(r.at).toLocaleString()}`}
          confirmText={(r) =>
            `Delete the ${r.volumes} ${(r.format || "cbz").toUpperCase()} ${plural(r.volumes, "volume")} this run packed? Your chapters aren't touched.`
          }
          onUndo={(r) => void st.undoOrganizeHistory(r)}
          onClose={() => setHistoryOpen(false)}
        />
      )}
    </div>
  );
}
