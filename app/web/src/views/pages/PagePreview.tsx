// A page shown large over the editor, with its own bar, keys and crop by dragging over the page.
import { useEffect, useRef, useState } from "react";
import type { Crop, EditorPage } from "../../api/pageEdit";
import { cropFromPoints, pagePoint, type EditorTile } from "../../pageEdit/editorModel";
import { PageImage, sideways } from "./PageImage";

interface Props {
  tile: EditorTile;
  page: EditorPage;
  ratio: number;
  tiles: EditorTile[];
  numbers: (number | null)[];
  kept: number;
  editable: boolean;
  selected: ReadonlySet<number>;
  trimming: boolean;
  onGo: (id: number) => void;
  onClose: () => void;
  onSelect: () => void;
  onRotate: (delta: number) => void;
  onDelete: () => void;
  onCrop: (crop: Crop | undefined) => void;
  onCropSelected: (crop: Crop) => void;
  onTrim: () => void;
}

/** The unrotated page size whose turned box fits the window less the bars. */
export function previewSize(ratio: number, rotate: number, winW: number, winH: number): { w: number; h: number } {
  const boxW = Math.max(100, winW - 80);
  const boxH = Math.max(100, winH - 144);
  const a = sideways(rotate) ? 1 / ratio : ratio;
  const bw = Math.min(boxW, boxH * a);
  const bh = bw / a;
  return sideways(rotate) ? { w: bh, h: bw } : { w: bw, h: bh };
}

const isField = (el: Element | null) =>
  !!el && (el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.tagName === "SELECT");

export function PagePreview(p: Props) {
  const { tile } = p;
  const [cropMode, setCropMode] = useState(false);
  const [win, setWin] = useState({ w: window.innerWidth, h: window.innerHeight });
  const pageRef = useRef<HTMLDivElement>(null);
  const start = useRef<[number, number] | null>(null);
  const at = p.tiles.findIndex((t) => t.id === tile.id);
  const size = previewSize(p.ratio, tile.rotate, win.w, win.h);
  const others = [...p.selected].filter((id) => id !== tile.id).length;

  useEffect(() => {
    const onResize = () => setWin({ w: window.innerWidth, h: window.innerHeight });
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);

  const keys = useRef(p);
  keys.current = p;
  const cropRef = useRef(setCropMode);
  cropRef.current = setCropMode;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (document.querySelector(".pln-modal-backdrop") || isField(document.activeElement)) return;
      const k = keys.current;
      const i = k.tiles.findIndex((t) => t.id === k.tile.id);
      const take = (action: () => void) => {
        e.preventDefault();
        e.stopPropagation();
        action();
      };
      if (e.key === "Escape") take(k.onClose);
      else if (e.key === "ArrowLeft") take(() => i > 0 && k.onGo(k.tiles[i - 1].id));
      else if (e.key === "ArrowRight") take(() => i < k.tiles.length - 1 && k.onGo(k.tiles[i + 1].id));
      else if (!k.editable || e.ctrlKey || e.metaKey || e.altKey) return;
      else if (e.key === " " || e.key === "Enter") take(k.onSelect);
      else if (e.key === "r" || e.key === "R") take(() => k.onRotate(e.shiftKey ? 270 : 90));
      else if (e.key === "Delete" || e.key === "Backspace") take(k.onDelete);
      else if (e.key === "c" || e.key === "C") take(() => cropRef.current((on) => !on));
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  const point = (e: React.PointerEvent): [number, number] => {
    const r = pageRef.current!.getBoundingClientRect();
    const cx = r.left + r.width / 2;
    const cy = r.top + r.height / 2;
    return pagePoint(e.clientX - cx, e.clientY - cy, tile.rotate, size.w, size.h);
  };

  const onDown = (e: React.PointerEvent) => {
    if (!cropMode || e.button !== 0) return;
    e.preventDefault();
    e.currentTarget.setPointerCapture?.(e.pointerId);
    start.current = point(e);
  };
  const onMove = (e: React.PointerEvent) => {
    if (!start.current) return;
    const c = cropFromPoints(start.current, point(e));
    if (c) p.onCrop(c);
  };
  const onUp = (e: React.PointerEvent) => {
    if (!start.current) return;
    const c = cropFromPoints(start.current, point(e));
    start.current = null;
    p.onCrop(c);
  };

  const n = p.numbers[at];
  return (
    <div
      className="pln-pe-preview"
      onClick={(e) => {
        if (e.target === e.currentTarget) p.onClose();
      }}
    >
      <div className="pln-pe-preview-stage" onClick={(e) => e.target === e.currentTarget && p.onClose()}>
        <div
          ref={pageRef}
          className={`pln-pe-preview-page${cropMode ? " pln-pe-cropping" : ""}`}
          style={{ width: size.w, height: size.h, transform: `rotate(${tile.rotate}deg)` }}
          onPointerDown={onDown}
          onPointerMove={onMove}
          onPointerUp={onUp}
        >
          <PageImage src={p.page.src} half={tile.half} crop={tile.crop} alt={p.page.name} />
        </div>
      </div>
      <div className="pln-pe-preview-bar" role="toolbar" aria-label="Preview">
        <button
          type="button"
          className="pln-btn pln-small"
          title="Previous (←)"
          aria-label="Previous"
          disabled={at <= 0}
          onClick={() => p.onGo(p.tiles[at - 1].id)}
        >
          ←
        </button>
        <span className="pln-pe-preview-num">{n === null ? "deleted" : `page ${n} of ${p.kept}`}</span>
        <button
          type="button"
          className="pln-btn pln-small"
          title="Next (→)"
          aria-label="Next"
          disabled={at >= p.tiles.length - 1}
          onClick={() => p.onGo(p.tiles[at + 1].id)}
        >
          →
        </button>
        {p.editable && (
          <>
            <button type="button" className="pln-btn pln-small" title="Select (Space)" onClick={p.onSelect}>
              {p.selected.has(tile.id) ? "Selected" : "Select"}
            </button>
            <button
              type="button"
              className="pln-btn pln-small"
              title="Rotate left (Shift+R)"
              aria-label="Rotate left"
              onClick={() => p.onRotate(270)}
            >
              ⟲
            </button>
            <button
              type="button"
              className="pln-btn pln-small"
              title="Rotate right (R)"
              aria-label="Rotate right"
              onClick={() => p.onRotate(90)}
            >
              ⟳
            </button>
            <button
              type="button"
              className={`pln-btn pln-small${cropMode ? " pln-btn-accent" : ""}`}
              title="Crop (C)"
              aria-pressed={cropMode}
              onClick={() => setCropMode((on) => !on)}
            >
              Crop
            </button>
            <button type="button" className="pln-btn pln-small" title="Delete (Delete)" onClick={p.onDelete}>
              {tile.deleted ? "Restore" : "Delete"}
            </button>
          </>
        )}
        <button type="button" className="pln-btn pln-small" title="Back to the grid (Esc)" onClick={p.onClose}>
          Close
        </button>
      </div>
      {cropMode && (
        <div className="pln-pe-preview-crop">
          <span className="pln-dim">Drag over the page to keep that area · click to clear</span>
          <button
            type="button"
            className="pln-btn pln-small"
            title="Crop away plain white or black borders"
            disabled={p.trimming}
            onClick={p.onTrim}
          >
            {p.trimming ? "Trimming…" : "Auto-trim"}
          </button>
          {tile.crop && (
            <button type="button" className="pln-btn pln-small" onClick={() => p.onCrop(undefined)}>
              Reset
            </button>
          )}
          {tile.crop && others > 0 && (
            <button
              type="button"
              className="pln-btn pln-small"
              title="Give the selected pages this same crop"
              onClick={() => p.onCropSelected(tile.crop!)}
            >
              Use on {others} selected
            </button>
          )}
        </div>
      )}
    </div>
  );
}
