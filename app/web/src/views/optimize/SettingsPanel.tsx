// The Optimize page's settings: compression, page size, grayscale, CPU use and saved profiles.
import { useRef } from "react";
import { InfoTip } from "../../controls/InfoTip";
import { Switch } from "../../controls/Switch";
import type { OptimizeState, OptimizeSnapshot } from "../../optimize/optimizeState";
import { sameSettings } from "../../optimize/records";
import {
  cpuMax,
  cpuWarning,
  loadText,
  recommendation,
  recommendedThreads,
  shownThreads,
} from "../../optimize/estimate";
import type { OptimizeFormat } from "../../api/optimize";

const PRESETS: { label: string; format: OptimizeFormat; quality: number }[] = [
  { label: "Best quality", format: "webp", quality: 92 },
  { label: "Balanced", format: "avif", quality: 62 },
  { label: "Best compression", format: "avif", quality: 45 },
];

const FORMATS: { value: OptimizeFormat; label: string; about: string }[] = [
  { value: "webp", label: "WebP", about: "WebP: small and widely supported." },
  { value: "avif", label: "AVIF", about: "AVIF: the best compression, slower to encode." },
];

const SIZES = [
  { label: "Original", w: 0, h: 0 },
  { label: "Mobile · 720px", w: 720, h: 0 },
  { label: "Tablet · 1200px", w: 1200, h: 0 },
  { label: "E-reader · 1600px", w: 1600, h: 0 },
  { label: "HD · 2400px", w: 2400, h: 0 },
];

/** A typed size: rounded, and anything that is not a positive number means no limit. */
export function sizeField(text: string): number {
  const n = Math.round(Number(text));
  return Number.isFinite(n) && n > 0 ? n : 0;
}

function Preset({ label, on, title, onClick }: { label: string; on: boolean; title?: string; onClick: () => void }) {
  return (
    <button
      type="button"
      className="pln-chip pln-chip-main pln-opt-preset"
      aria-pressed={on}
      title={title}
      onClick={onClick}
    >
      {label}
    </button>
  );
}

function SizeInput({ label, value, onChange }: { label: string; value: number; onChange: (n: number) => void }) {
  return (
    <label className="pln-field">
      {label}
      <input
        className="pln-input"
        type="number"
        min={0}
        placeholder="No limit"
        value={value > 0 ? value : ""}
        onChange={(e) => onChange(sizeField(e.target.value))}
      />
    </label>
  );
}

function Cpu({ state, s }: { state: OptimizeState; s: OptimizeSnapshot }) {
  const max = cpuMax(s.cores);
  const rec = recommendedThreads(s.cores);
  const n = shownThreads(s.threads, s.cores);
  const warning = cpuWarning(n, s.cores);
  return (
    <div className="pln-opt-group">
      <div className="pln-opt-group-head">
        <h3>CPU usage</h3>
        <InfoTip label="How CPU usage works" title="CPU cores for optimizing">
          How many cores encode pages at the same time. More cores finish sooner, but optimizing is CPU-heavy, so your
          PC may lag while it runs; one core is always kept free so Pagelin stays responsive. Right now:{" "}
          {loadText(n, s.cores)}
        </InfoTip>
      </div>
      <div className="pln-slider">
        <div className="pln-slider-head">
          <span>
            {n} of {s.cores} cores{n === rec ? " · recommended" : ""}
          </span>
          {n !== rec && (
            <button type="button" className="pln-btn pln-btn-ghost pln-small" onClick={() => state.setThreads(rec)}>
              Use recommended ({rec})
            </button>
          )}
        </div>
        <input
          type="range"
          aria-label="CPU cores"
          min={1}
          max={max}
          value={n}
          disabled={s.running}
          onChange={(e) => state.setThreads(Number(e.target.value))}
        />
        <div className="pln-slider-ends pln-dim">
          <span>1 · gentle</span>
          <span>{max} · max</span>
        </div>
      </div>
      {warning && <div className="pln-opt-warning">{warning}</div>}
    </div>
  );
}

function Profiles({ state, s }: { state: OptimizeState; s: OptimizeSnapshot }) {
  const save = useRef<HTMLButtonElement>(null);
  return (
    <div className="pln-opt-group">
      <div className="pln-opt-group-head">
        <h3>Profiles</h3>
        <button ref={save} type="button" className="pln-btn pln-small" onClick={() => void state.saveOptimizeProfile()}>
          Save current
        </button>
      </div>
      {s.profiles.length === 0 ? (
        <p className="pln-dim pln-small">Save these settings to reuse them on other series.</p>
      ) : (
        <div className="pln-chips" role="group" aria-label="Saved profiles">
          {s.profiles.map((p) => (
            <span key={p.id} className={`pln-chip${sameSettings(p, s) ? " pln-active" : ""}`}>
              <button
                type="button"
                className="pln-chip-main"
                aria-pressed={sameSettings(p, s)}
                title={`${p.format.toUpperCase()} · ${p.width || "?"}×${p.height || "?"} · q${p.quality}${p.grayscale ? " · grayscale" : ""}`}
                onClick={() => state.applyProfile(p)}
              >
                {p.name}
              </button>
              <button
                type="button"
                className="pln-chip-x"
                title="Delete profile"
                aria-label={`Delete profile ${p.name}`}
                onClick={() => {
                  state.deleteOptimizeProfile(p.id);
                  save.current?.focus();
                }}
              >
                ×
              </button>
            </span>
          ))}
        </div>
      )}
    </div>
  );
}

export function SettingsPanel({ state, s, busy }: { state: OptimizeState; s: OptimizeSnapshot; busy: boolean }) {
  const rec = recommendation(s.analysis);
  const fmt = FORMATS.find((f) => f.value === s.format) ?? FORMATS[0];
  return (
    <fieldset className="pln-opt-settings" disabled={busy}>
      <div className="pln-opt-group">
        <h3>Compression</h3>
        <div className="pln-opt-presets">
          {rec && (
            <Preset
              label="Recommended"
              title="Best quality/compression for this series"
              on={
                s.format === rec.format &&
                s.quality === rec.quality &&
                s.maxWidth === rec.maxWidth &&
                s.maxHeight === rec.maxHeight
              }
              onClick={() => state.applyRecommended()}
            />
          )}
          {PRESETS.map((p) => (
            <Preset
              key={p.label}
              label={p.label}
              on={s.format === p.format && s.quality === p.quality}
              onClick={() => {
                state.setFormat(p.format);
                state.setQuality(p.quality);
              }}
            />
          ))}
        </div>
        <div className="pln-segmented" role="radiogroup" aria-label="Format">
          {FORMATS.map((f) => (
            <button
              key={f.value}
              type="button"
              role="radio"
              aria-checked={s.format === f.value}
              onClick={() => state.setFormat(f.value)}
            >
              {f.label}
            </button>
          ))}
        </div>
        <p className="pln-dim pln-small">{fmt.about}</p>
        <div className="pln-slider">
          <div className="pln-slider-head">
            <span>Quality</span>
            <span>{s.quality}</span>
          </div>
          <input
            type="range"
            aria-label="Quality"
            min={1}
            max={100}
            value={s.quality}
            onChange={(e) => state.setQuality(Number(e.target.value))}
          />
        </div>
      </div>
      <div className="pln-opt-group">
        <div className="pln-opt-group-head">
          <h3>Page size</h3>
          <InfoTip label="How resizing works" title="Max width / height">
            Pages larger than the max size are shrunk to fit, keeping their proportions; smaller pages are never
            enlarged. Leave a field empty to keep that dimension unrestricted.
          </InfoTip>
        </div>
        <div className="pln-opt-presets">
          {SIZES.map((p) => (
            <Preset
              key={p.label}
              label={p.label}
              on={s.maxWidth === p.w && s.maxHeight === p.h}
              onClick={() => {
                state.setMaxWidth(p.w);
                state.setMaxHeight(p.h);
              }}
            />
          ))}
        </div>
        <div className="pln-opt-sizes">
          <SizeInput label="Max width (px)" value={s.maxWidth} onChange={state.setMaxWidth} />
          <SizeInput label="Max height (px)" value={s.maxHeight} onChange={state.setMaxHeight} />
        </div>
      </div>
      <div className="pln-opt-group">
        <h3>Options</h3>
        <div className="pln-opt-gray">
          <Switch
            label="Convert to grayscale"
            checked={s.grayscale}
            disabled={s.running}
            onChange={state.setGrayscale}
          />
          <InfoTip label="What grayscale does" title="Grayscale for e-readers">
            For black-and-white e-readers (Kindle, Kobo…). Color pages become gray and get smaller; pages that are
            already B/W barely change. Saved separately in optimized … ({s.format}, grayscale), so your color version
            stays intact.
          </InfoTip>
        </div>
      </div>
      {s.cores > 1 && <Cpu state={state} s={s} />}
      <Profiles state={state} s={s} />
    </fieldset>
  );
}
