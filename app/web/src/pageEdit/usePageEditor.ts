// The page editor's state: the unit's pages, the working copy, the selection, saving and trimming, the
// preview, and the editor's keys. The view draws it; the grid's pointer handling stays with the view.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import {
  pageEditInfo,
  pageTrimSuggest,
  type Crop,
  type PageEditInfo,
  type PageEditProgress,
  type PageEditResult,
} from "../api/pageEdit";
import type { AskConfirm } from "../controls/confirm";
import type { ToastApi } from "../controls/toasts";
import type { PageEditTarget } from "../frameState/context";
import { errorText } from "../transport/errors";
import {
  buildWorking,
  emptiedChapters,
  isDirty,
  isSpread,
  joinHalves,
  keepList,
  newVolumeFrom,
  pageNumbers,
  proposeVolumeName,
  readSplitRtl,
  rotateSelected,
  runBetween,
  splitPoint,
  splittable,
  splitTiles,
  toggleDeleted,
  trimCrop,
  writeSplitRtl,
  type EditorTile,
  type WorkingCopy,
} from "./editorModel";
import { savePageEdits } from "./pageEditJobs";
import { pagesWord } from "./pagesText";

export interface PageEditorInput {
  target: PageEditTarget;
  askConfirm: AskConfirm;
  toasts: ToastApi;
  onClose: () => void;
  onSaved: (r: PageEditResult) => void;
}

const EMPTY: WorkingCopy = { tiles: [], chapters: [] };
const FLASH_MS = 1800;

const isField = (el: Element | null) =>
  !!el && (el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.tagName === "SELECT");
const dialogOpen = () => !!document.querySelector(".pln-modal-backdrop");

export function usePageEditor({ target, askConfirm, toasts, onClose, onSaved }: PageEditorInput) {
  const [info, setInfo] = useState<PageEditInfo | null>(null);
  const [loadError, setLoadError] = useState("");
  const [work, setWork] = useState<WorkingCopy>(EMPTY);
  const [sel, setSel] = useState<Set<number>>(() => new Set());
  const anchor = useRef<number | null>(null);
  const [saving, setSaving] = useState(false);
  const [progress, setProgress] = useState<PageEditProgress | null>(null);
  const [trimming, setTrimming] = useState(false);
  const [rtl, setRtl] = useState(readSplitRtl);
  const [preview, setPreview] = useState<number | null>(null);
  const [ratios, setRatios] = useState<Record<number, number>>({});
  const [flash, setFlash] = useState<number | null>(null);
  /** Set for the moment after a drag, so the click that ends it does not also select. */
  const justDragged = useRef(false);

  useEffect(() => {
    let alive = true;
    setWork(EMPTY);
    pageEditInfo(target.path, target.indices).then(
      (i) => {
        if (!alive) return;
        if (!i) {
          setLoadError("The page editor needs the desktop app.");
          return;
        }
        setInfo(i);
        setWork(buildWorking(i));
      },
      (e) => alive && setLoadError(errorText(e)),
    );
    return () => {
      alive = false;
    };
  }, [target.path, target.indices]);

  const pages = useMemo(() => info?.pages ?? [], [info]);
  const pageCount = pages.length;
  const editable = !!info?.editable;
  const { tiles, chapters } = work;
  const dirty = !!info && isDirty(work, pages);
  const numbers = useMemo(() => pageNumbers(tiles), [tiles]);
  const kept = numbers.filter((n) => n !== null).length;
  const deleted = tiles.length - kept;
  const emptied = emptiedChapters(work);

  const ratioOf = useCallback(
    (t: EditorTile) => {
      const p = pages[t.src];
      const r = p && p.width > 0 && p.height > 0 ? p.width / p.height : (ratios[t.src] ?? 2 / 3);
      return t.half ? r / 2 : r;
    },
    [pages, ratios],
  );
  const onRatio = useCallback(
    (src: number, r: number) => setRatios((m) => (m[src] === r ? m : { ...m, [src]: r })),
    [],
  );

  const edit = (change: (w: WorkingCopy) => WorkingCopy) => setWork((w) => change(w));
  const editTiles = (change: (t: EditorTile[]) => EditorTile[]) => edit((w) => ({ ...w, tiles: change(w.tiles) }));
  const clear = () => setSel(new Set());

  const mark = useCallback(
    (id: number, shift: boolean) => {
      if (justDragged.current) return;
      setSel((s) => {
        const next = new Set(s);
        if (shift && anchor.current !== null) for (const x of runBetween(work.tiles, anchor.current, id)) next.add(x);
        else if (next.has(id)) next.delete(id);
        else next.add(id);
        return next;
      });
      anchor.current = id;
    },
    [work.tiles],
  );

  // --- closing and saving -------------------------------------------------------------------------------

  const cancel = async () => {
    if (saving) return;
    if (dirty) {
      const ok = await askConfirm({
        title: "Discard page edits?",
        body: "Your changes to this volume haven't been saved.",
        okLabel: "Discard",
        cancelLabel: "Keep editing",
        danger: true,
      });
      if (ok !== true) return;
    }
    onClose();
  };

  const save = async () => {
    if (!dirty || saving || !editable || !info) return;
    if (deleted > 0) {
      const ok = await askConfirm({
        title: `Delete ${pagesWord(deleted)}?`,
        body: "The pages are removed from the file. You can undo right after saving.",
        okLabel: "Delete & save",
        cancelLabel: "Cancel",
        danger: true,
      });
      if (ok !== true) return;
    }
    setSaving(true);
    setProgress(null);
    try {
      const r = await savePageEdits(
        { path: target.path, indices: target.indices, sig: info.sig, keep: keepList(work), title: target.title },
        (p) => setProgress(p),
      );
      if (r) onSaved(r);
    } catch (e) {
      toasts.push(errorText(e), "error", 8000);
    } finally {
      setSaving(false);
      setProgress(null);
    }
  };

  const reset = () => {
    if (!info || saving) return;
    setWork(buildWorking(info));
    clear();
  };

  // --- actions of the selection bar ------------------------------------------------------------------------

  const rotate = (delta: number, ids: Set<number> = sel) => editTiles((t) => rotateSelected(t, ids, delta));
  const toggleDelete = (ids: Set<number> = sel) => editTiles((t) => toggleDeleted(t, ids));

  const splitSelected = () => {
    const s = splitTiles(tiles, (t) => sel.has(t.id) && splittable(t), pageCount, rtl);
    setWork({ ...work, tiles: s.tiles });
    setSel(new Set(s.halves));
  };
  const spreads = tiles.filter((t) => splittable(t) && isSpread(pages[t.src]));
  const splitAllSpreads = () => {
    const s = splitTiles(tiles, (t) => splittable(t) && isSpread(pages[t.src]), pageCount, rtl);
    setWork({ ...work, tiles: s.tiles });
    clear();
  };
  const join = () => {
    const j = joinHalves(tiles, sel);
    setWork({ ...work, tiles: j.tiles });
    setSel(new Set(j.joined));
  };
  const setOrder = (right: boolean) => {
    setRtl(right);
    writeSplitRtl(right);
  };

  const newVolume = async () => {
    const at = splitPoint(tiles, sel);
    if (at < 0) return;
    const source = chapters[tiles[at].ch];
    const labels = chapters.map((c) => c.label);
    const answer = await askConfirm({
      eyebrow: "New volume",
      title: "Split into a new volume",
      body: `This page and the ones after it in “${source.label}” move into a new volume next to it. Volumes are read in name order (their number first), so keep the number and add a letter — like 01a — to place it right after.`,
      input: { defaultValue: proposeVolumeName(source.file, labels), placeholder: "Volume name" },
      okLabel: "Split",
      cancelLabel: "Cancel",
    });
    if (typeof answer !== "string" || answer.trim() === "") return;
    const name = answer.trim();
    if (labels.includes(name)) {
      toasts.push(`There's already a volume called “${name}”.`, "error");
      return;
    }
    setWork((w) => newVolumeFrom(w, at, name));
    clear();
  };

  const trim = async (ids: Set<number>) => {
    if (trimming || !info) return;
    const chosenTiles = tiles.filter((t) => ids.has(t.id) && !t.deleted);
    if (chosenTiles.length === 0) return;
    setTrimming(true);
    try {
      const items = chosenTiles.map((t) => (t.half ? { id: t.src, half: t.half } : { id: t.src }));
      const answer = await pageTrimSuggest(target.path, target.indices, items);
      const crops = new Map<number, Crop>();
      chosenTiles.forEach((t, i) => {
        const c = trimCrop(answer[i]);
        if (c) crops.set(t.id, c);
      });
      editTiles((list) => list.map((t) => (crops.has(t.id) ? { ...t, crop: crops.get(t.id) } : t)));
      if (crops.size > 0) toasts.push(`Trimmed the borders of ${pagesWord(crops.size)}.`, "success");
      else toasts.push("No plain white or black borders found.", "info");
    } catch (e) {
      toasts.push(errorText(e), "error");
    } finally {
      setTrimming(false);
    }
  };

  const selectAll = () => setSel(new Set(tiles.map((t) => t.id)));

  // --- keys ------------------------------------------------------------------------------------------------

  const keyState = useRef({ preview, sel, editable, saving, cancel, toggleDelete, rotate, selectAll, clear, onClose });
  keyState.current = { preview, sel, editable, saving, cancel, toggleDelete, rotate, selectAll, clear, onClose };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const k = keyState.current;
      if (dialogOpen() || isField(document.activeElement)) return;
      const mod = e.ctrlKey || e.metaKey;
      const take = (action: () => void) => {
        e.preventDefault();
        e.stopPropagation();
        action();
      };
      // The window's view keys would switch the view hidden behind the editor.
      if (/^[0-9]$/.test(e.key) && !mod) {
        e.stopPropagation();
        return;
      }
      if (k.preview !== null) return;
      if (e.key === "Escape") {
        if (k.sel.size > 0) take(k.clear);
        else if (k.saving) take(k.onClose);
        else take(() => void k.cancel());
      } else if (mod && (e.key === "a" || e.key === "A")) take(k.selectAll);
      else if (!k.editable || k.sel.size === 0 || mod) return;
      else if (e.key === "Delete" || e.key === "Backspace") take(() => k.toggleDelete());
      else if (e.key === "r" || e.key === "R") take(() => k.rotate(e.shiftKey ? -90 : 90));
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  // --- preview ---------------------------------------------------------------------------------------------

  /** Closes the preview and flashes its tile, which `scrollTo` brings into view. */
  const closePreview = (id: number, scrollTo: (id: number) => void) => {
    setPreview(null);
    setFlash(id);
    requestAnimationFrame(() => scrollTo(id));
  };
  useEffect(() => {
    if (flash === null) return;
    const timer = setTimeout(() => setFlash(null), FLASH_MS);
    return () => clearTimeout(timer);
  }, [flash]);

  useLayoutEffect(() => {
    if (preview !== null && !tiles.some((t) => t.id === preview)) setPreview(null);
  }, [preview, tiles]);

  return {
    target,
    info,
    loadError,
    work,
    setWork,
    tiles,
    chapters,
    pages,
    editable,
    dirty,
    numbers,
    kept,
    deleted,
    emptied,
    sel,
    setSel,
    saving,
    progress,
    trimming,
    rtl,
    preview,
    setPreview,
    flash,
    justDragged,
    ratioOf,
    onRatio,
    edit,
    editTiles,
    clear,
    mark,
    cancel,
    save,
    reset,
    rotate,
    toggleDelete,
    splitSelected,
    spreads,
    splitAllSpreads,
    join,
    setOrder,
    newVolume,
    trim,
    selectAll,
    closePreview,
  };
}

export type PageEditorState = ReturnType<typeof usePageEditor>;
