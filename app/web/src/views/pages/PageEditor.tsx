// The page editor: every page of a unit as a tile, edited on a working copy, saved in one go.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import {
  pageEditInfo,
  pageTrimSuggest,
  type Crop,
  type PageEditInfo,
  type PageEditProgress,
  type PageEditResult,
} from "../../api/pageEdit";
import { savePageEdits } from "../../pageEdit/pageEditJobs";
import { SelectionBar, SelectionButton, SelectionMenu, type MenuItem } from "../../browse/SelectionBar";
import type { AskConfirm } from "../../controls/confirm";
import type { ToastApi } from "../../controls/toasts";
import { NoticeLine } from "../../controls/NoticeLine";
import type { PageEditTarget } from "../../frameState/context";
import { errorText } from "../../transport/errors";
import { TileItem } from "./EditorTile";
import {
  allDeleted,
  buildWorking,
  dropGap,
  dropTarget,
  emptiedChapters,
  isDirty,
  isSpread,
  joinHalves,
  keepList,
  makeCover,
  moveTiles,
  moveToChapter,
  moveToEnd,
  newVolumeFrom,
  pageNumbers,
  proposeVolumeName,
  readSplitRtl,
  reverseSelected,
  rotateSelected,
  runBetween,
  setCrop,
  splitPoint,
  splittable,
  splitTiles,
  toggleDeleted,
  trimCrop,
  writeSplitRtl,
  type EditorTile,
  type TileBox,
  type WorkingCopy,
} from "../../pageEdit/editorModel";
import { PagePreview } from "./PagePreview";
import { emptiedBanner, pagesWord } from "./pagesText";
import "../../browse/browse.css";
import "./pages.css";

interface Props {
  target: PageEditTarget;
  askConfirm: AskConfirm;
  toasts: ToastApi;
  onClose: () => void;
  onSaved: (r: PageEditResult) => void;
}

const EMPTY: WorkingCopy = { tiles: [], chapters: [] };
const DRAG_START = 6;
const FLASH_MS = 1800;

type Drag =
  | { kind: "tile"; startX: number; startY: number; tile: number; ids: Set<number> | null; x: number; y: number }
  | { kind: "marquee"; startX: number; startY: number; base: Set<number>; moved: boolean; x: number; y: number };

const isField = (el: Element | null) =>
  !!el && (el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.tagName === "SELECT");
const dialogOpen = () => !!document.querySelector(".pln-modal-backdrop");

export default function PageEditor({ target, askConfirm, toasts, onClose, onSaved }: Props) {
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
  const [drag, setDrag] = useState<Drag | null>(null);
  const [flash, setFlash] = useState<number | null>(null);
  const grid = useRef<HTMLDivElement>(null);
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
  const selecting = sel.size > 0;
  const chosen = tiles.filter((t) => sel.has(t.id));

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

  // --- pointer: drag to reorder, rectangle to select -------------------------------------------------------

  const tileBoxes = (): TileBox[] =>
    [...(grid.current?.querySelectorAll<HTMLElement>("[data-tile]") ?? [])].map((el) => {
      const r = el.getBoundingClientRect();
      return { id: Number(el.dataset.tile), left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    });

  const dragRef = useRef<Drag | null>(null);
  dragRef.current = drag;
  const workRef = useRef(work);
  workRef.current = work;

  const onPointerDown = (e: React.PointerEvent) => {
    if (e.button !== 0 || saving) return;
    const tileEl = (e.target as HTMLElement).closest<HTMLElement>("[data-tile]");
    if (tileEl) {
      if (!editable) return;
      const id = Number(tileEl.dataset.tile);
      setDrag({ kind: "tile", startX: e.clientX, startY: e.clientY, tile: id, ids: null, x: e.clientX, y: e.clientY });
    } else if ((e.target as HTMLElement).closest(".pln-pe-grid")) {
      const extend = e.shiftKey || e.ctrlKey || e.metaKey;
      setDrag({
        kind: "marquee",
        startX: e.clientX,
        startY: e.clientY,
        base: extend ? new Set(sel) : new Set(),
        moved: false,
        x: e.clientX,
        y: e.clientY,
      });
    }
  };

  useEffect(() => {
    if (!drag) return;
    const scrollBy = (y: number, edge: number, step: number) => {
      const g = grid.current;
      if (!g) return;
      const r = g.getBoundingClientRect();
      if (y < r.top + edge) g.scrollTop -= step;
      else if (y > r.bottom - edge) g.scrollTop += step;
    };
    const onMove = (e: PointerEvent) => {
      const d = dragRef.current;
      if (!d) return;
      const far = Math.hypot(e.clientX - d.startX, e.clientY - d.startY) >= DRAG_START;
      if (d.kind === "tile") {
        if (!d.ids && !far) return;
        const ids = d.ids ?? (sel.has(d.tile) ? new Set(sel) : new Set([d.tile]));
        setDrag({ ...d, ids, x: e.clientX, y: e.clientY });
      } else {
        if (!d.moved && !far) return;
        scrollBy(e.clientY, 40, 18);
        const box = {
          left: Math.min(d.startX, e.clientX),
          right: Math.max(d.startX, e.clientX),
          top: Math.min(d.startY, e.clientY),
          bottom: Math.max(d.startY, e.clientY),
        };
        const hit = tileBoxes().filter(
          (b) => b.left <= box.right && b.right >= box.left && b.top <= box.bottom && b.bottom >= box.top,
        );
        setSel(new Set([...d.base, ...hit.map((b) => b.id)]));
        setDrag({ ...d, moved: true, x: e.clientX, y: e.clientY });
      }
    };
    const onUp = (e: PointerEvent) => {
      const d = dragRef.current;
      setDrag(null);
      if (!d) return;
      if (d.kind === "marquee") {
        if (!d.moved) setSel(new Set(d.base));
        return;
      }
      if (!d.ids) return;
      justDragged.current = true;
      setTimeout(() => (justDragged.current = false), 0);
      const t = dropTarget(tileBoxes(), e.clientX, e.clientY);
      if (!t) return;
      const g = dropGap(workRef.current.tiles, d.ids, t);
      if (!g) return;
      const ids = d.ids;
      setWork((w) => ({ ...w, tiles: moveTiles(w.tiles, ids, g.gap, g.ch) }));
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    return () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
    };
    // The listeners live as long as one press; they read the press through the ref.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [drag !== null]);

  // While dragging tiles, the grid scrolls near its edges on a timer.
  const dragging = drag?.kind === "tile" && !!drag.ids;
  useEffect(() => {
    if (!dragging) return;
    const timer = setInterval(() => {
      const d = dragRef.current;
      const g = grid.current;
      if (!d || !g) return;
      const r = g.getBoundingClientRect();
      if (d.y < r.top + 50) g.scrollTop -= 14;
      else if (d.y > r.bottom - 50) g.scrollTop += 14;
    }, 16);
    return () => clearInterval(timer);
  }, [dragging]);

  const dropBar = useMemo(() => {
    if (drag?.kind !== "tile" || !drag.ids || !grid.current) return null;
    const t = dropTarget(tileBoxes(), drag.x, drag.y);
    if (!t) return null;
    const el = grid.current.querySelector<HTMLElement>(`[data-tile="${t.id}"]`);
    if (!el) return null;
    const g = grid.current.getBoundingClientRect();
    const r = el.getBoundingClientRect();
    return {
      left: (t.after ? r.right + 7 : r.left - 7) - g.left + grid.current.scrollLeft - 2,
      top: r.top - g.top + grid.current.scrollTop,
      height: r.height,
    };
  }, [drag]);

  // --- preview ---------------------------------------------------------------------------------------------

  const closePreview = (id: number) => {
    setPreview(null);
    setFlash(id);
    requestAnimationFrame(() =>
      grid.current?.querySelector(`[data-tile="${id}"]`)?.scrollIntoView?.({ block: "center" }),
    );
  };
  useEffect(() => {
    if (flash === null) return;
    const timer = setTimeout(() => setFlash(null), FLASH_MS);
    return () => clearTimeout(timer);
  }, [flash]);

  useLayoutEffect(() => {
    if (preview !== null && !tiles.some((t) => t.id === preview)) setPreview(null);
  }, [preview, tiles]);

  // --- what the view shows ---------------------------------------------------------------------------------

  const anyWhole = chosen.some((t) => !t.half && !t.deleted);
  const anyHalf = chosen.some((t) => !!t.half);
  const anyCrop = chosen.some((t) => !!t.crop);
  const restoring = allDeleted(tiles, sel);
  const orderItems: MenuItem[] = [
    { label: "Make cover", hint: "first page", onClick: () => editTiles((t) => makeCover(t, sel)) },
    { label: "Move to end", onClick: () => edit((w) => ({ ...w, tiles: moveToEnd(w, sel) })) },
    { label: "Reverse order", hidden: sel.size < 2, onClick: () => editTiles((t) => reverseSelected(t, sel)) },
    { divider: true },
    { label: "New volume from here", onClick: () => void newVolume() },
  ];
  const moveItems: MenuItem[] = chapters.map((c, k) => ({
    label: c.isNew ? `${c.label} (new)` : c.label,
    onClick: () => editTiles((t) => moveToChapter(t, sel, k)),
  }));
  const spreadItems: MenuItem[] = [
    { label: "Split into two pages", hidden: !anyWhole, onClick: splitSelected },
    { label: "Join the halves", hidden: !anyHalf, onClick: join },
    { divider: true, hidden: !anyWhole },
    { label: "Right half first", hidden: !anyWhole, checked: rtl, onClick: () => setOrder(true) },
    { label: "Left half first", hidden: !anyWhole, checked: !rtl, onClick: () => setOrder(false) },
  ];
  const cropItems: MenuItem[] = [
    { label: "Auto-trim borders", hint: "white or black", onClick: () => void trim(new Set(sel)) },
    { label: "Clear crop", hidden: !anyCrop, onClick: () => editTiles((t) => setCrop(t, sel, undefined)) },
  ];

  const headerTitle = target.series?.title || "Pages";
  const previewTile = preview !== null ? tiles.find((t) => t.id === preview) : undefined;
  const barFill = progress && progress.total > 0 ? progress.done / progress.total : 0.08;

  let lastCh = -1;
  return (
    <div className="pln-pe" role="dialog" aria-label="Page editor">
      <header className="pln-pe-head">
        <div className="pln-pe-crumbs">
          <span className="pln-pe-series">{headerTitle}</span>
          <span className="pln-dim">/</span>
          <span className="pln-pe-label">{target.label || target.title}</span>
          {info && (
            <span className="pln-pe-chip">
              {pagesWord(kept)}
              {deleted > 0 && (
                <>
                  {" · "}
                  <span className="pln-pe-danger">{deleted} to delete</span>
                </>
              )}
            </span>
          )}
        </div>
        <div className="pln-pe-actions">
          {dirty && (
            <button type="button" className="pln-btn pln-btn-ghost" disabled={saving} onClick={reset}>
              Reset
            </button>
          )}
          <button type="button" className="pln-btn" disabled={saving} onClick={() => void cancel()}>
            Cancel
          </button>
          <button
            type="button"
            className="pln-btn pln-btn-accent"
            disabled={!dirty || !editable || saving}
            onClick={() => void save()}
          >
            {saving
              ? progress && progress.total > 0
                ? `Saving ${progress.done}/${progress.total}…`
                : "Saving…"
              : "Save"}
          </button>
        </div>
      </header>
      {saving && (
        <div className="pln-pe-bar" role="progressbar" aria-label="Saving">
          <div style={{ width: `${Math.min(1, barFill) * 100}%` }} />
        </div>
      )}
      {info && !editable && <NoticeLine tone="warning">{info.reason}</NoticeLine>}
      {emptied.length > 0 && (
        <div className="pln-pe-banner pln-pe-banner-danger" role="alert">
          {emptiedBanner(emptied)}
        </div>
      )}
      {info?.note && <div className="pln-pe-banner">{info.note}</div>}
      {info && editable && (
        <div className="pln-pe-tools">
          <span className="pln-dim">
            Click to select · drag to reorder · <kbd>⇧</kbd> + click selects a run · double-click or{" "}
            <span aria-label="the magnifier">⌕</span> to preview
          </span>
          <span className="pln-pe-spacer" />
          {spreads.length > 0 && (
            <>
              <button
                type="button"
                className="pln-btn pln-small"
                title={`Split every two-page spread into two pages, ${rtl ? "right" : "left"} half first`}
                onClick={splitAllSpreads}
              >
                Split double pages ({spreads.length})
              </button>
              <button
                type="button"
                className="pln-btn pln-btn-ghost pln-small"
                title="Which half comes first when splitting — right first for manga (right to left)"
                onClick={() => setOrder(!rtl)}
              >
                {rtl ? "Right half first" : "Left half first"}
              </button>
            </>
          )}
          {sel.size < tiles.length && (
            <button type="button" className="pln-btn pln-btn-ghost pln-small" onClick={selectAll}>
              Select all
            </button>
          )}
        </div>
      )}
      <div
        className={`pln-pe-grid${drag?.kind === "tile" && drag.ids ? " pln-pe-dragging" : ""}`}
        ref={grid}
        role="listbox"
        aria-multiselectable="true"
        aria-label="Pages"
        onPointerDown={onPointerDown}
      >
        {loadError ? (
          <p className="pln-pe-error" role="alert">
            {loadError}
          </p>
        ) : !info ? (
          <p className="pln-dim pln-pe-loading">Loading pages…</p>
        ) : (
          tiles.map((t, pos) => {
            let header = null;
            if (chapters.length > 1 && !t.deleted && t.ch !== lastCh) {
              lastCh = t.ch;
              const c = chapters[t.ch];
              const count = tiles.filter((x) => x.ch === t.ch && !x.deleted).length;
              header = (
                <div className="pln-pe-chapter" key={`h${pos}`}>
                  <span className="pln-pe-chapter-label">{c.label}</span>
                  {c.isNew && <span className="pln-pe-pill">NEW VOLUME</span>}
                  <span className="pln-dim">{pagesWord(count)}</span>
                  <button
                    type="button"
                    className="pln-btn pln-btn-ghost pln-small"
                    title="Select every page of this chapter"
                    onPointerDown={(e) => e.stopPropagation()}
                    onClick={() => setSel(new Set(tiles.filter((x) => x.ch === t.ch && !x.deleted).map((x) => x.id)))}
                  >
                    Select chapter
                  </button>
                </div>
              );
            }
            const page = pages[t.src];
            return [
              header,
              <TileItem
                key={t.id}
                tile={t}
                page={page}
                pos={pos}
                number={numbers[pos]}
                chapters={chapters}
                pageChapter={chapters.find((c) => c.orig === page.chapter)}
                ratio={ratioOf(t)}
                selected={sel.has(t.id)}
                selecting={selecting}
                dimmed={drag?.kind === "tile" && !!drag.ids?.has(t.id)}
                flashing={flash === t.id}
                onRatio={onRatio}
                onMark={mark}
                onPreview={setPreview}
              />,
            ];
          })
        )}
        {dropBar && <span className="pln-pe-gap" style={dropBar} aria-hidden="true" />}
        {drag?.kind === "marquee" && drag.moved && grid.current && (
          <span className="pln-pe-marquee" style={marqueeStyle(drag, grid.current)} aria-hidden="true" />
        )}
      </div>
      {editable && selecting && (
        <div className="pln-pe-selbar">
          <SelectionBar count={sel.size} onClear={clear}>
            <SelectionButton label="Rotate left (Shift+R)" icon="⟲" iconOnly onClick={() => rotate(-90)} />
            <SelectionButton label="Rotate right (R)" icon="⟳" iconOnly onClick={() => rotate(90)} />
            <SelectionMenu label="Order" items={orderItems} />
            {chapters.length > 1 && <SelectionMenu label="Move to" items={moveItems} />}
            <SelectionMenu label="Spread" items={spreadItems} />
            <SelectionMenu label={trimming ? "Trimming…" : "Crop"} items={trimming ? [] : cropItems} />
            <SelectionButton
              label={restoring ? "Restore" : "Delete"}
              tone={restoring ? undefined : "danger"}
              title="Delete / Backspace"
              onClick={() => toggleDelete()}
            />
          </SelectionBar>
        </div>
      )}
      {previewTile && (
        <PagePreview
          tile={previewTile}
          page={pages[previewTile.src]}
          ratio={ratioOf(previewTile)}
          tiles={tiles}
          numbers={numbers}
          kept={kept}
          editable={editable}
          selected={sel}
          trimming={trimming}
          onGo={setPreview}
          onClose={() => closePreview(previewTile.id)}
          onSelect={() => mark(previewTile.id, false)}
          onRotate={(d) => rotate(d, new Set([previewTile.id]))}
          onDelete={() => toggleDelete(new Set([previewTile.id]))}
          onCrop={(c) => editTiles((t) => setCrop(t, new Set([previewTile.id]), c))}
          onCropSelected={(c) =>
            editTiles((t) => setCrop(t, new Set([...sel].filter((id) => id !== previewTile.id)), c))
          }
          onTrim={() => void trim(new Set([previewTile.id]))}
        />
      )}
    </div>
  );
}

function marqueeStyle(d: { startX: number; startY: number; x: number; y: number }, g: HTMLElement) {
  const r = g.getBoundingClientRect();
  return {
    left: Math.min(d.startX, d.x) - r.left + g.scrollLeft,
    top: Math.min(d.startY, d.y) - r.top + g.scrollTop,
    width: Math.abs(d.x - d.startX),
    height: Math.abs(d.y - d.startY),
  };
}
