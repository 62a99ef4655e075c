// The Duplicates view: pick a series, scan it for repeated pages, review the groups and delete copies.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { dedupPageImage, type DuplicatePage, type DuplicateScan, type JobProgress } from "../../api/dedup";
import { deleteDuplicatePages, scanSeriesDuplicates, stopDuplicateScan } from "../../dedup/dedupJobs";
import { cpuCount } from "../../api/shell";
import type { WaitingProgress } from "../../jobs/jobQueue";
import { SelectionBar } from "../../browse/SelectionBar";
import { coverChoice } from "../../covers/useCoverMap";
import { plural } from "../../controls/format";
import { NoticeLine } from "../../controls/NoticeLine";
import { SeriesPicker } from "../../browse/SeriesPicker";
import { useToasts } from "../../controls/toasts";
import { useRoot } from "../../frameState/context";
import type { LibrarySeries } from "../../library/types";
import { readText, writeText } from "../../store/storage";
import { errorText } from "../../transport/errors";
import { GroupCard } from "./GroupCard";
import { PreviewPane } from "./PreviewPane";
import { Resizer } from "./Resizer";
import { ScanOptions } from "./ScanOptions";
import {
  LEFT,
  RIGHT,
  THREADS_KEY,
  allCopies,
  confirmBody,
  copiesCount,
  coreLimits,
  deletionSummary,
  everyPage,
  gatherSelections,
  groupAll,
  groupCopies,
  pageKey,
  previewLayout,
  pruneGroups,
  scanTypeText,
  toggled,
  withAdded,
} from "../../dedup/dedupModel";
import "./duplicates.css";

/** A stored positive number, or null (unreadable or 0 count as absent). */
function storedNumber(key: string): number | null {
  const n = Number(readText(key));
  return Number.isFinite(n) && n > 0 ? n : null;
}

function useStoredWidth(spec: typeof LEFT | typeof RIGHT) {
  const [width, setWidth] = useState(() => storedNumber(spec.key) ?? spec.initial);
  const set = useCallback(
    (w: number) => {
      setWidth(w);
      writeText(spec.key, String(w));
    },
    [spec.key],
  );
  return [width, set] as const;
}

type Progress = JobProgress | WaitingProgress;

export default function DuplicatesView() {
  const root = useRoot();
  const toasts = useToasts();
  const [series, setSeries] = useState<LibrarySeries | null>(null);
  const [exact, setExact] = useState(true);
  const [similar, setSimilar] = useState(false);
  const [threshold, setThreshold] = useState(5);
  const [cores, setCores] = useState(0);
  const [threads, setThreads] = useState<number | null>(() => storedNumber(THREADS_KEY));
  const [scanning, setScanning] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [result, setResult] = useState<DuplicateScan | null>(null);
  const [error, setError] = useState("");
  const [selection, setSelection] = useState<Set<string>>(() => new Set());
  const [preview, setPreview] = useState<DuplicatePage | null>(null);
  const [image, setImage] = useState({ url: "", loading: false });
  const [optionsOpen, setOptionsOpen] = useState(false);
  const [left, setLeft] = useStoredWidth(LEFT);
  const [right, setRight] = useStoredWidth(RIGHT);
  const [boxWidth, setBoxWidth] = useState<number | null>(null);
  const scanSeq = useRef(0);
  const previewSeq = useRef(0);
  const box = useRef<HTMLDivElement>(null);
  const typeButton = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    let alive = true;
    cpuCount().then((c) => {
      if (!alive) return;
      setCores(c);
      if (storedNumber(THREADS_KEY) === null) {
        const rec = coreLimits(c).recommended;
        writeText(THREADS_KEY, String(rec));
        setThreads(rec);
      }
    });
    return () => {
      alive = false;
    };
  }, []);

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => setBoxWidth(el.clientWidth || null);
    measure();
    const ro = typeof ResizeObserver !== "undefined" ? new ResizeObserver(measure) : null;
    ro?.observe(el);
    return () => ro?.disconnect();
  }, []);

  const title = series?.title ?? "";
  const typeText = scanTypeText(exact, similar, threshold);
  const groups = useMemo(() => result?.groups ?? [], [result]);
  const copies = copiesCount(groups);
  const { max: coreMax, recommended } = coreLimits(cores);
  const threadValue = Math.min(threads ?? recommended, coreMax);
  const layout = previewLayout(boxWidth, left, right);

  const choose = (s: LibrarySeries) => {
    if (scanning) return;
    setSeries(s);
    setError("");
    setResult(null);
    setSelection(new Set());
    closePreview();
  };

  const closePreview = () => {
    previewSeq.current++;
    setPreview(null);
    setImage({ url: "", loading: false });
  };

  const openPreview = (p: DuplicatePage) => {
    const seq = ++previewSeq.current;
    setPreview(p);
    setImage({ url: "", loading: true });
    dedupPageImage({ chapterPath: p.chapter_path, entry: p.entry, inArchive: p.in_archive }).then((url) => {
      if (seq === previewSeq.current) setImage({ url, loading: false });
    });
  };

  const scan = async () => {
    if (!series?.path || scanning) return;
    if (!exact && !similar) {
      setError("Pick at least one: exact or similar.");
      return;
    }
    const seq = ++scanSeq.current;
    const latest = () => seq === scanSeq.current;
    setOptionsOpen(false);
    setScanning(true);
    setError("");
    setResult(null);
    setSelection(new Set());
    closePreview();
    setProgress({ done: 0, total: 0, label: "Starting…" });
    try {
      const r = await scanSeriesDuplicates(
        { path: series.path, exact, similar, threshold, threads: readText(THREADS_KEY) },
        (p) => latest() && setProgress(p),
      );
      if (!latest()) return;
      setResult(r);
      if (r.cancelled) toasts.push("Scan cancelled.", "info");
      else if (r.groups.length === 0) toasts.push("No duplicates found.", "success");
    } catch (e) {
      if (latest()) setError(errorText(e));
    } finally {
      if (latest()) {
        setScanning(false);
        setProgress(null);
      }
    }
  };

  const remove = async () => {
    if (!series || selection.size === 0 || deleting) return;
    const { pages, keys, emptied } = gatherSelections(groups, selection);
    const ok = await root.askConfirm({
      title: `Delete ${pages.length} ${plural(pages.length, "page")}?`,
      body: confirmBody(emptied),
      detail: series.title,
      okLabel: "Delete permanently",
      cancelLabel: "Cancel",
      danger: true,
    });
    if (!ok) return;
    setDeleting(true);
    setError("");
    try {
      const r = await deleteDuplicatePages(pages);
      toasts.push(deletionSummary(r), r.warnings.length ? "info" : "success");
      for (const w of r.warnings) toasts.push(w, "error", 6000);
      const sent = new Set(keys);
      setResult((old) => (old ? { ...old, groups: pruneGroups(old.groups, sent) } : old));
      setSelection(new Set());
      if (preview && sent.has(pageKey(preview))) closePreview();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setDeleting(false);
    }
  };

  const closeOptions = useCallback((refocus: boolean) => {
    setOptionsOpen(false);
    if (refocus) typeButton.current?.focus();
  }, []);

  const coverOf = (s: LibrarySeries) => coverChoice(s, s.path ? root.covers[s.path] : undefined).coverImage;
  const percent = progress && progress.total > 0 ? Math.floor((progress.done / progress.total) * 100) : null;
  const scanButtonTitle = !series ? "Pick a series first" : !exact && !similar ? "Pick exact or similar" : undefined;

  return (
    <div className="pln-dd" ref={box}>
      <header className="pln-dd-header">
        <h1>Duplicate pages</h1>
        <p>
          Find pages that repeat across a series' chapters — recurring credits, ads or re-uploads — and remove them.
        </p>
      </header>
      <div className="pln-dd-body">
        <div className="pln-dd-left" style={{ width: left }}>
          <SeriesPicker
            series={root.library.source}
            coverOf={coverOf}
            selectedPath={series?.path ?? null}
            onChoose={choose}
            busy={scanning}
            listLabel="Series to scan"
          />
        </div>
        <Resizer
          label="Resize series list"
          width={left}
          min={LEFT.min}
          max={LEFT.max}
          grows="ArrowRight"
          onResize={setLeft}
        />
        <main className="pln-dd-main">
          <div className="pln-dd-top">
            <span className="pln-dd-title">{series ? series.title : "No series picked"}</span>
            {result && groups.length > 0 && !scanning && (
              <span className="pln-dd-chip">
                {groups.length} {plural(groups.length, "group")} · {copies} copies
              </span>
            )}
            <span className="pln-dd-spacer" />
            <div className="pln-dd-type-wrap">
              <button
                ref={typeButton}
                type="button"
                className={`pln-dd-type${typeText ? "" : " pln-dd-danger-text"}`}
                disabled={scanning}
                aria-expanded={optionsOpen}
                onClick={() => setOptionsOpen((o) => !o)}
              >
                {typeText || "Pick a scan type"} ▾
              </button>
              {optionsOpen && (
                <ScanOptions
                  exact={exact}
                  similar={similar}
                  threshold={threshold}
                  cores={cores}
                  threads={threadValue}
                  onExact={setExact}
                  onSimilar={setSimilar}
                  onThreshold={setThreshold}
                  onThreads={(n) => {
                    setThreads(n);
                    writeText(THREADS_KEY, String(n));
                  }}
                  onClose={closeOptions}
                  anchor={typeButton}
                />
              )}
            </div>
            {scanning ? (
              <button type="button" className="pln-dd-scan pln-dd-stop" onClick={stopDuplicateScan}>
                Stop
              </button>
            ) : (
              <button
                type="button"
                className="pln-dd-scan"
                disabled={!series || (!exact && !similar)}
                title={scanButtonTitle}
                onClick={scan}
              >
                {result ? "Re-scan" : "Scan"}
              </button>
            )}
          </div>
          {error && <NoticeLine tone="danger">{error}</NoticeLine>}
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
                    {result.scanned_pages} pages · {result.chapters} chapters scanned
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
                    previewKey={preview ? pageKey(preview) : null}
                    onToggle={(p) => setSelection((s) => toggled(s, p))}
                    onPreview={openPreview}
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
                <button type="button" className="pln-dd-delete" disabled={deleting} onClick={remove}>
                  {deleting ? "Deleting…" : "Delete permanently"}
                </button>
              </SelectionBar>
            </div>
          )}
          <div className="pln-sr-only" role="status" aria-live="polite">
            {scanning
              ? `Scanning ${title}${percent !== null ? `, ${Math.floor(percent / 25) * 25}%` : ""}`
              : result && !result.cancelled && groups.length > 0
                ? `${groups.length} ${plural(groups.length, "group")} of duplicates found, ${copies} copies.`
                : ""}
          </div>
        </main>
        {preview && layout.docked && (
          <Resizer
            label="Resize page preview"
            width={layout.width}
            min={RIGHT.min}
            max={RIGHT.max}
            grows="ArrowLeft"
            onResize={setRight}
          />
        )}
        {preview && (
          <PreviewPane
            page={preview}
            image={image.url}
            loading={image.loading}
            selected={selection.has(pageKey(preview))}
            floating={!layout.docked}
            width={layout.docked ? layout.width : Math.min(layout.width, (boxWidth ?? layout.width) - 32)}
            onToggle={() => setSelection((s) => toggled(s, preview))}
            onClose={closePreview}
          />
        )}
      </div>
    </div>
  );
}
