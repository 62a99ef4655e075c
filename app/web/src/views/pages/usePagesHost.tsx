// The page editor's host: keeps the editor and cover-dialog targets and the revision, turns results into
// notices with Undo, and after every change moves the reading progress and quietly re-scans the series.
import { lazy, Suspense, useCallback, useMemo, useRef, useState, type ReactNode } from "react";
import {
  resolveVolumeCovers,
  volumeCoverInfo,
  type ChapterMapEntry,
  type PageEditResult,
  type RemapEntry,
} from "../../api/pageEdit";
import { setVolumeCover, undoPageEdit } from "../../pageEdit/pageEditJobs";
import type { AskConfirm } from "../../controls/confirm";
import type { ToastApi } from "../../controls/toasts";
import type { CoverTarget, PageEditTarget, PagesHostApi } from "../../frameState/context";
import { applyProgress } from "../../library/progress";
import type { LibrarySeries } from "../../library/types";
import type { LibraryApi } from "../../library/useLibrary";
import { errorText } from "../../transport/errors";
import { runCoverBatch } from "./coverBatch";
import { remapSeriesProgress } from "./progressRemap";
import { batchSummary, coverNotice, savedNotice } from "../../pageEdit/pagesText";
import { plural } from "../../controls/format";

const PageEditor = lazy(() => import("./PageEditor"));
const CoverDialog = lazy(() => import("./CoverDialog"));

interface HostInput {
  library: LibraryApi;
  toasts: ToastApi;
  askConfirm: AskConfirm;
}

export function usePagesHost({ library, toasts, askConfirm }: HostInput): { api: PagesHostApi; overlay: ReactNode } {
  const [editor, setEditor] = useState<PageEditTarget | null>(null);
  const [cover, setCover] = useState<CoverTarget | null>(null);
  const [revision, setRevision] = useState(0);
  const lib = useRef(library);
  lib.current = library;

  /** The library's progress figures of one series, read again from the store (its read count may drop). */
  const recomputeProgress = useCallback((path: string) => {
    lib.current.setSource((list) => list.map((s) => (s.path === path ? applyProgress([{ ...s, read: 0 }])[0] : s)));
  }, []);

  const refresh = useCallback(
    (series: LibrarySeries | null, remap?: RemapEntry[], chapterMap?: ChapterMapEntry[]) => {
      if (!series?.path) return;
      if (remapSeriesProgress(series, remap, chapterMap)) recomputeProgress(series.path);
      setRevision((r) => r + 1);
      void lib.current.folders.rescanOne(series, { quiet: true });
    },
    [recomputeProgress],
  );

  const undo = useCallback(
    async (undoId: string, series: LibrarySeries | null) => {
      const r = await undoPageEdit(undoId);
      if (!r) return null;
      const owner = lib.current.source.find((s) => !!s.path && s.path === r.seriesPath) ?? series;
      refresh(owner, r.remap, r.chapterMap);
      return r;
    },
    [refresh],
  );

  // A finished save or cover change: the series follows the new pages, then its notice offers Undo.
  const finished = useCallback(
    (series: LibrarySeries | null, result: PageEditResult, notice: string, undone: string) => {
      if (!result.undoId) return;
      const undoId = result.undoId;
      refresh(series, result.remap, result.chapterMap);
      for (const w of result.warnings) toasts.push(w, "error", 15000);
      toasts.push(notice, "success", 12000, {
        label: "Undo",
        onClick: () =>
          void undo(undoId, series).then(
            () => toasts.push(undone, "success"),
            (e) => toasts.push(errorText(e), "error", 8000),
          ),
      });
    },
    [refresh, toasts, undo],
  );

  const onSaved = useCallback(
    (target: PageEditTarget, result: PageEditResult) => {
      setEditor(null);
      finished(target.series, result, savedNotice(result), "Page edits undone.");
    },
    [finished],
  );

  const onCoverDone = useCallback(
    (target: CoverTarget, result: PageEditResult) => {
      setCover(null);
      finished(target.series, result, coverNotice(result), "Cover change undone.");
    },
    [finished],
  );

  const addCovers = useCallback(
    async (targets: CoverTarget[]) => {
      if (targets.length === 0) return;
      const ok = await askConfirm({
        eyebrow: "Add covers",
        title: `Add covers to ${targets.length} ${plural(targets.length, "volume")}?`,
        body: "Pagelin looks up each volume's cover on MangaDex and adds it to the volumes that don't have one. Volumes that already have a cover are left as they are. You can undo it afterwards.",
        okLabel: "Add covers",
        cancelLabel: "Cancel",
      });
      if (ok !== true) return;
      const series = targets[0].series;
      const run = await runCoverBatch(targets, {
        resolve: resolveVolumeCovers,
        info: volumeCoverInfo,
        setCover: setVolumeCover,
        remap: (r) => !!series && remapSeriesProgress(series, r.remap, r.chapterMap),
      });
      if (run.progressChanged && series?.path) recomputeProgress(series.path);
      if (run.added > 0) refresh(series);
      const text = batchSummary(run);
      if (run.added === 0) {
        toasts.push(text, run.failed > 0 ? "error" : "info", 9000);
        return;
      }
      toasts.push(text, "success", 12000, {
        label: "Undo",
        onClick: () =>
          void (async () => {
            for (const id of [...run.undoIds].reverse()) {
              try {
                await undo(id, series);
              } catch (e) {
                toasts.push(errorText(e), "error", 8000);
                return;
              }
            }
            toasts.push("Covers removed again.", "success");
          })(),
      });
    },
    [askConfirm, recomputeProgress, refresh, toasts, undo],
  );

  const api = useMemo<PagesHostApi>(
    () => ({
      revision,
      openEditor: setEditor,
      openCover: setCover,
      addCovers: (t) => void addCovers(t),
      undo,
    }),
    [revision, addCovers, undo],
  );

  const overlay = (
    <Suspense fallback={null}>
      {editor && (
        <PageEditor
          key={`${editor.path}\u0000${editor.indices.join(",")}`}
          target={editor}
          askConfirm={askConfirm}
          toasts={toasts}
          onClose={() => setEditor(null)}
          onSaved={(r) => onSaved(editor, r)}
        />
      )}
      {cover && (
        <CoverDialog
          key={`${cover.path}\u0000${cover.n}`}
          target={cover}
          onClose={() => setCover(null)}
          onDone={(r) => onCoverDone(cover, r)}
        />
      )}
    </Suspense>
  );
  return { api, overlay };
}
