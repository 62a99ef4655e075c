// The Optimize page's cards: the source's size now, the estimate, the unit choice, the last result and the
// summary of a multi-series run.
import { useEffect, useRef, useState } from "react";
import { InfoTip } from "../../controls/InfoTip";
import { formatDuration, formatSize } from "../../controls/format";
import type { OptimizeState, OptimizeSnapshot } from "../../optimize/optimizeState";
import { notSmaller, sizeWords } from "../../optimize/estimate";
import { batchWhere, count, estimateOf, resultHeadline, volumeChange } from "../../optimize/cardTexts";
import type { OptimizeResult } from "../../api/optimize";
import { baseName } from "../../jobs/jobQueue";

export { batchWhere, estimateOf, resultHeadline } from "../../optimize/cardTexts";

export function NowCard({ s }: { s: OptimizeSnapshot }) {
  const a = s.analysis;
  const top = a?.dimensions[0];
  return (
    <div className="pln-opt-card">
      <div className="pln-opt-card-label">Now</div>
      {a && a.files > 0 ? (
        <>
          <div className="pln-opt-figure">{formatSize(a.total_bytes)}</div>
          <div className="pln-dim">
            {count(a.files, "image")} · average {formatSize(a.average_bytes)}
          </div>
          {top && (
            <div className="pln-dim">
              Mostly {top.width}×{top.height}
            </div>
          )}
        </>
      ) : (
        <div className="pln-dim">
          {!s.optPath
            ? "Pick a series to see its size."
            : !a
              ? "Reading the images…"
              : "No images found in this folder."}
        </div>
      )}
    </div>
  );
}

export function EstimateCard({ s }: { s: OptimizeSnapshot }) {
  const { shown, percent } = estimateOf(s);
  const how = s.preview
    ? "Projected from a real encoded sample of this folder's first pages."
    : "Approximated from current sizes and dimensions; the final size varies with artwork detail and original format.";
  const k = s.pickedUnits.size;
  return (
    <div className={`pln-opt-card${percent !== null && percent > 0 ? " pln-opt-card-good" : ""}`}>
      <div className="pln-opt-card-label">
        Estimated result
        <InfoTip label="How the estimate works" title="Estimated result">
          {how} Any page that wouldn't shrink keeps its original file, so nothing inflates.
        </InfoTip>
      </div>
      {shown !== null && percent !== null ? (
        <>
          <div className="pln-opt-figure">{formatSize(shown)}</div>
          <div className="pln-dim">
            {sizeWords(percent)} · {k > 0 ? `the ${k} selected` : "whole folder"}
          </div>
          {notSmaller(s.preview, percent) && (
            <div className="pln-opt-warning">Not smaller than the originals — try AVIF or a lower quality.</div>
          )}
        </>
      ) : (
        <div className="pln-dim">Shows once the images are read.</div>
      )}
      {s.previewing && <div className="pln-dim pln-small">Encoding a sample…</div>}
    </div>
  );
}

export function UnitChoice({
  state,
  s,
  open,
  setOpen,
  busy,
}: {
  state: OptimizeState;
  s: OptimizeSnapshot;
  open: boolean;
  setOpen: (on: boolean) => void;
  busy: boolean;
}) {
  const noun = s.units.some((u) => u.volume) ? "volumes" : "chapters";
  const picked = s.pickedUnits;
  const pickedBytes = s.units.reduce((n, u) => n + (picked.has(u.key) ? u.bytes : 0), 0);
  const notDone = s.units.filter((u) => !u.optimized);
  const tick = (key: string) => {
    const next = new Set(picked);
    if (!next.delete(key)) next.add(key);
    state.setPickedUnits(next);
  };
  let line: string;
  if (s.unitsLoading) line = `Reading ${noun}…`;
  else if (open)
    line =
      picked.size > 0
        ? `Only ${picked.size} of ${s.units.length} ${noun} · ${formatSize(pickedBytes)}`
        : `Tick the ${noun} to optimize.`;
  else line = `All ${s.units.length} ${noun} will be optimized.`;
  return (
    <fieldset className="pln-opt-card pln-opt-units" disabled={busy}>
      <legend className="pln-opt-card-label">What to optimize</legend>
      <div className="pln-segmented" role="radiogroup" aria-label="What to optimize">
        <button
          type="button"
          role="radio"
          aria-checked={!open}
          onClick={() => {
            setOpen(false);
            state.setPickedUnits([]);
          }}
        >
          Whole series
        </button>
        <button type="button" role="radio" aria-checked={open} onClick={() => setOpen(true)}>
          Choose {noun}
        </button>
      </div>
      <div className="pln-dim">{line}</div>
      {open && !s.unitsLoading && (
        <>
          <div className="pln-opt-tools">
            <button type="button" className="pln-link" onClick={() => state.setPickedUnits(s.units.map((u) => u.key))}>
              Select all
            </button>
            {notDone.length > 0 && notDone.length < s.units.length && (
              <button
                type="button"
                className="pln-link"
                onClick={() => state.setPickedUnits(notDone.map((u) => u.key))}
              >
                Not optimized yet
              </button>
            )}
            {picked.size > 0 && (
              <button type="button" className="pln-link" onClick={() => state.setPickedUnits([])}>
                Clear
              </button>
            )}
          </div>
          <div className="pln-opt-unit-list">
            {s.units.map((u) => (
              <label key={u.key} className="pln-check pln-opt-unit">
                <input type="checkbox" checked={picked.has(u.key)} onChange={() => tick(u.key)} />
                <span className="pln-opt-row-title">{u.label}</span>
                <span className="pln-dim pln-small">
                  {u.kind === "folder" ? `${u.files} pages · ` : ""}
                  {formatSize(u.bytes)}
                </span>
                {u.optimized && <span className="pln-opt-tag">optimized</span>}
              </label>
            ))}
          </div>
        </>
      )}
    </fieldset>
  );
}

export function ResultCard({
  state,
  r,
  openFolder,
}: {
  state: OptimizeState;
  r: OptimizeResult;
  openFolder: (path: string) => void;
}) {
  const [confirming, setConfirming] = useState(false);
  useEffect(() => setConfirming(false), [r]);
  // The safe answer first: an Enter pressed out of habit keeps the copies.
  const cancel = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (confirming) cancel.current?.focus();
  }, [confirming]);
  return (
    <div className="pln-opt-card pln-opt-result" role="group" aria-label="Result">
      <div className="pln-opt-result-head">{resultHeadline(r)}</div>
      <div className="pln-dim pln-opt-path">
        {r.cancelled ? "Press Optimize to resume where it stopped." : `Copies written to ${r.output_dir}`}
      </div>
      {!r.cancelled && (
        <div className="pln-dim">
          The originals are kept as they were, so the series takes more room on disk until you remove one of the two.
        </div>
      )}
      {r.volumes.length > 0 && (
        <div className="pln-opt-volumes">
          {r.volumes.map((v) => {
            const change = volumeChange(v.input_bytes, v.output_bytes);
            return (
              <div key={v.name} className="pln-opt-volume">
                <span>
                  {v.skipped ? "· " : ""}
                  {v.name}
                </span>
                <span className="pln-dim">
                  {formatSize(v.input_bytes)} → {formatSize(v.output_bytes)}
                </span>
                <span className={change.tone}>{change.text}</span>
              </div>
            );
          })}
        </div>
      )}
      {confirming ? (
        <div className="pln-opt-confirm" role="alert">
          <span>Delete the “{baseName(r.output_dir)}” folder? Originals stay untouched.</span>
          <button type="button" ref={cancel} className="pln-btn pln-small" onClick={() => setConfirming(false)}>
            Cancel
          </button>
          <button
            type="button"
            className="pln-btn pln-btn-danger pln-small"
            onClick={() => {
              setConfirming(false);
              void state.undoLastOptimize();
            }}
          >
            Yes, delete
          </button>
        </div>
      ) : (
        <div className="pln-opt-actions">
          <button type="button" className="pln-btn pln-small" onClick={() => openFolder(r.output_dir)}>
            Open folder
          </button>
          {!r.cancelled && (
            <button type="button" className="pln-btn pln-small" onClick={() => setConfirming(true)}>
              Undo (delete output)
            </button>
          )}
        </div>
      )}
    </div>
  );
}

export function BatchCard({ b }: { b: NonNullable<OptimizeSnapshot["batch"]> }) {
  const p = b.inputBytes > 0 ? Math.round((1 - b.outputBytes / b.inputBytes) * 100) : 0;
  const saved = b.inputBytes - b.outputBytes;
  return (
    <div className="pln-opt-card" role="group" aria-label="Batch summary">
      <div className="pln-opt-result-head">Batch summary{b.cancelled ? " · cancelled" : ""}</div>
      <div>
        {b.series} series · {count(b.files, "file")}
        {b.images > 0 ? ` · ${b.images} images` : ""}
      </div>
      <div className="pln-dim">
        {formatSize(b.inputBytes)} → {formatSize(b.outputBytes)} ·{" "}
        <span className={p > 0 ? "pln-ok" : undefined}>{p > 0 ? `-${p}%` : p < 0 ? `+${-p}%` : "no change"}</span>
        {saved > 0 ? ` · copies ${formatSize(saved)} smaller, originals kept` : ""}
      </div>
      {b.outputDirs.length > 0 && <div className="pln-dim pln-opt-path">{batchWhere(b.outputDirs)}</div>}
      <div className="pln-dim">
        {formatDuration(b.elapsedMs)} total
        {b.failed > 0 ? ` · ${count(b.failed, "page")} kept as-is` : ""}
      </div>
    </div>
  );
}
