// The Duplicates view's state: the picked series, the scan's kind and threads, the scan and its progress,
// the groups found, the selection, the deletion and the page preview.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { dedupPageImage, type DuplicatePage, type DuplicateScan, type JobProgress } from "../api/dedup";
import { cpuCount } from "../api/shell";
import type { AskConfirm } from "../controls/confirm";
import { plural } from "../controls/format";
import type { ToastApi } from "../controls/toasts";
import type { WaitingProgress } from "../jobs/jobQueue";
import type { LibrarySeries } from "../library/types";
import { readText, writeText } from "../store/storage";
import { errorText } from "../transport/errors";
import { deleteDuplicatePages, scanSeriesDuplicates } from "./dedupJobs";
import {
  THREADS_KEY,
  confirmBody,
  copiesCount,
  coreLimits,
  deletionSummary,
  gatherSelections,
  pageKey,
  pruneGroups,
  removeLabel,
  scanTypeText,
} from "./dedupModel";

/** A stored positive number, or null (unreadable or 0 count as absent). */
export function storedNumber(key: string): number | null {
  const n = Number(readText(key));
  return Number.isFinite(n) && n > 0 ? n : null;
}

type Progress = JobProgress | WaitingProgress;

export function useDuplicates(askConfirm: AskConfirm, toasts: ToastApi) {
  const [series, setSeries] = useState<LibrarySeries | null>(null);
  const [exact, setExact] = useState(true);
  const [similar, setSimilar] = useState(false);
  const [threshold, setThreshold] = useState(5);
  const [cores, setCores] = useState(0);
  const [threads, setThreadsRaw] = useState<number | null>(() => storedNumber(THREADS_KEY));
  const [scanning, setScanning] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [result, setResult] = useState<DuplicateScan | null>(null);
  const [error, setError] = useState("");
  const [selection, setSelection] = useState<Set<string>>(() => new Set());
  const [preview, setPreview] = useState<DuplicatePage | null>(null);
  const [image, setImage] = useState({ url: "", loading: false });
  const [optionsOpen, setOptionsOpen] = useState(false);
  const scanSeq = useRef(0);
  const previewSeq = useRef(0);

  useEffect(() => {
    let alive = true;
    cpuCount().then((c) => {
      if (!alive) return;
      setCores(c);
      if (storedNumber(THREADS_KEY) === null) {
        const rec = coreLimits(c).recommended;
        writeText(THREADS_KEY, String(rec));
        setThreadsRaw(rec);
      }
    });
    return () => {
      alive = false;
    };
  }, []);

  const title = series?.title ?? "";
  const typeText = scanTypeText(exact, similar, threshold);
  const groups = useMemo(() => result?.groups ?? [], [result]);
  const copies = copiesCount(groups);
  const { max: coreMax, recommended } = coreLimits(cores);
  const threadValue = Math.min(threads ?? recommended, coreMax);
  const setThreads = (n: number) => {
    setThreadsRaw(n);
    writeText(THREADS_KEY, String(n));
  };

  const closePreview = useCallback(() => {
    previewSeq.current++;
    setPreview(null);
    setImage({ url: "", loading: false });
  }, []);

  const choose = (s: LibrarySeries) => {
    if (scanning) return;
    setSeries(s);
    setError("");
    setResult(null);
    setSelection(new Set());
    closePreview();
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
    const ok = await askConfirm({
      title: `Delete ${pages.length} ${plural(pages.length, "page")}?`,
      body: confirmBody(emptied),
      detail: series.title,
      okLabel: removeLabel(pages),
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

  const removeText = useMemo(() => removeLabel(gatherSelections(groups, selection).pages), [groups, selection]);
  const percent = progress && progress.total > 0 ? Math.floor((progress.done / progress.total) * 100) : null;

  return {
    series,
    title,
    exact,
    setExact,
    similar,
    setSimilar,
    threshold,
    setThreshold,
    cores,
    threadValue,
    setThreads,
    typeText,
    scanning,
    deleting,
    progress,
    percent,
    result,
    groups,
    copies,
    error,
    selection,
    setSelection,
    preview,
    image,
    optionsOpen,
    setOptionsOpen,
    choose,
    scan,
    remove,
    removeText,
    openPreview,
    closePreview,
  };
}

export type DuplicatesState = ReturnType<typeof useDuplicates>;
