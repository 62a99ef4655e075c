// The custom theme builder: saved themes, presets, base, accent, sliders, status colours, codes, preview.
import { AccentFromPicture } from "./sections/AccentFromPicture";
import { useEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import {
  contrastReport,
  deriveCustomTokens,
  formatRatio,
  INITIAL_CUSTOM,
  parseThemeCode,
  PRESETS,
  randomTheme,
  sameCustom,
  themeCode,
  type CustomTheme,
} from "../../theme/custom";
import { normalizeHex } from "../../theme/colour";
import { newSavedId } from "../../theme/settings";
import type { ThemeApi } from "../../theme/useTheme";
import { errorText } from "../../transport/errors";

const SLIDERS: { key: "tint" | "warmth" | "depth"; label: string; min: number; ends: [string, string]; hint: string }[] = [
  { key: "tint", label: "Surface tint", min: 0, ends: ["Neutral", "Colourful"], hint: "How far backgrounds and cards lean toward the accent." },
  { key: "warmth", label: "Warmth", min: -100, ends: ["Cool", "Warm"], hint: "Shifts the greys toward blue or toward paper." },
  { key: "depth", label: "Depth", min: 0, ends: ["Flat", "Layered"], hint: "How much cards and panels stand out from the background." },
];

function useFlash(): [string, (m: string) => void] {
  const [msg, setMsg] = useState("");
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  return [
    msg,
    (m: string) => {
      setMsg(m);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setMsg(""), 2400);
    },
  ];
}

function Slider(props: {
  label: string;
  min: number;
  max: number;
  value: number;
  def: number;
  ends: [string, string];
  hint: string;
  onChange: (v: number) => void;
}) {
  return (
    <div className="pln-slider">
      <div className="pln-slider-head">
        <span>{props.label}</span>
        <span className="pln-dim">{props.value}</span>
      </div>
      <input
        type="range"
        aria-label={props.label}
        min={props.min}
        max={props.max}
        value={props.value}
        onChange={(e) => props.onChange(Number(e.target.value))}
        onDoubleClick={() => props.onChange(props.def)}
      />
      <div className="pln-slider-ends pln-dim">
        <span>{props.ends[0]}</span>
        <span>{props.ends[1]}</span>
      </div>
      <div className="pln-hint">{props.hint}</div>
    </div>
  );
}

function HexField({ value, onChange, label }: { value: string; onChange: (hex: string) => void; label: string }) {
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  return (
    <input
      className="pln-input pln-hex"
      aria-label={label}
      value={text}
      onChange={(e) => {
        setText(e.target.value);
        const hex = normalizeHex(e.target.value);
        if (hex) onChange(hex);
      }}
      onBlur={() => setText(value)}
    />
  );
}

export function ThemeBuilder({ theme }: { theme: ThemeApi }) {
  const p = theme.custom;
  const set = (patch: Partial<CustomTheme>) => theme.setCustom({ ...p, ...patch });
  const tokens = useMemo(() => deriveCustomTokens(p), [p]);
  const report = useMemo(() => contrastReport(tokens), [tokens]);
  const [name, setName] = useState("");
  const [lastSavedId, setLastSavedId] = useState<string | null>(null);
  const [paste, setPaste] = useState("");
  const [msg, flash] = useFlash();
  const matching = theme.saved.find((s) => sameCustom(s, p));
  const lastSaved = theme.saved.find((s) => s.id === lastSavedId);
  const code = themeCode(p);

  const save = () => {
    const n = name.trim() || `My theme ${theme.saved.length + 1}`;
    const entry = { ...p, id: newSavedId(), name: n };
    theme.setSaved([...theme.saved, entry]);
    setLastSavedId(entry.id);
    setName("");
    flash(`Saved “${entry.name.slice(0, 40)}”`);
  };

  return (
    <div className="pln-builder">
      <div className="pln-builder-block">
        <h3>My themes</h3>
        {theme.saved.length === 0 ? (
          <p className="pln-hint">Save themes you like to switch between them, or use them with Auto.</p>
        ) : (
          <div className="pln-chips">
            {theme.saved.map((s) => (
              <span key={s.id} className={`pln-chip${matching?.id === s.id ? " pln-active" : ""}`}>
                <button
                  type="button"
                  className="pln-chip-main"
                  onClick={() => {
                    theme.setCustom(s);
                    setLastSavedId(s.id);
                  }}
                >
                  <span className="pln-swatch" style={{ background: s.accent }} />
                  {s.name}
                </button>
                <button
                  type="button"
                  className="pln-chip-x"
                  title="Delete"
                  onClick={() => theme.setSaved(theme.saved.filter((x) => x.id !== s.id))}
                >
                  ×
                </button>
              </span>
            ))}
          </div>
        )}
        {matching ? (
          <p className="pln-hint">This is “{matching.name}”.</p>
        ) : (
          <div className="pln-row">
            <input
              className="pln-input"
              placeholder="Name this theme"
              maxLength={40}
              value={name}
              onChange={(e) => setName(e.target.value)}
            />
            <button type="button" className="pln-btn" onClick={save}>
              Save
            </button>
            {lastSaved && (
              <button
                type="button"
                className="pln-btn"
                onClick={() => {
                  theme.setSaved(theme.saved.map((s) => (s.id === lastSaved.id ? { ...p, id: s.id, name: s.name } : s)));
                  flash(`Updated “${lastSaved.name}”`);
                }}
              >
                Update “{lastSaved.name}”
              </button>
            )}
          </div>
        )}
      </div>

      <div className="pln-builder-block">
        <h3>Start from</h3>
        <div className="pln-chips">
          {PRESETS.map((pr) => {
            const t = pr.theme;
            const on = t.base === p.base && t.accent === p.accent && t.tint === p.tint && t.warmth === p.warmth && t.depth === p.depth;
            return (
              <button
                key={pr.name}
                type="button"
                className={`pln-chip pln-chip-main${on ? " pln-active" : ""}`}
                aria-pressed={on}
                onClick={() => set({ ...t })}
              >
                <span className="pln-swatch" style={{ background: t.accent }} />
                {pr.name}
              </button>
            );
          })}
          <button
            type="button"
            className="pln-chip pln-chip-main"
            title="A random accent, tint, warmth and depth on the current base"
            onClick={() => theme.setCustom({ ...randomTheme(p.base), success: p.success, danger: p.danger })}
          >
            ⟳ Shuffle
          </button>
        </div>
      </div>

      <div className="pln-builder-block pln-row">
        <div>
          <h3>Base</h3>
          <div className="pln-segmented">
            {(["dark", "light"] as const).map((b) => (
              <button key={b} type="button" aria-pressed={p.base === b} onClick={() => set({ base: b })}>
                {b === "dark" ? "Dark" : "Light"}
              </button>
            ))}
          </div>
        </div>
        <div>
          <h3>Accent</h3>
          <div className="pln-row">
            <input type="color" aria-label="Accent" value={p.accent} onChange={(e) => set({ accent: e.target.value })} />
            <HexField label="Accent hex" value={p.accent} onChange={(hex) => set({ accent: hex })} />
          </div>
          <AccentFromPicture pick={(accent) => set({ accent })} />
        </div>
      </div>

      <div className="pln-builder-block">
        {SLIDERS.map((sl) => (
          <Slider
            key={sl.key}
            label={sl.label}
            min={sl.min}
            max={100}
            value={p[sl.key]}
            def={INITIAL_CUSTOM[sl.key]}
            ends={sl.ends}
            hint={sl.hint}
            onChange={(v) => set({ [sl.key]: v })}
          />
        ))}
      </div>

      <div className="pln-builder-block">
        <h3>Status colours</h3>
        <div className="pln-row">
          {(["success", "danger"] as const).map((k) => (
            <span key={k} className="pln-row">
              <span>{k === "success" ? "Success" : "Danger"}</span>
              <input
                type="color"
                aria-label={k === "success" ? "Success" : "Danger"}
                value={p[k] ?? tokens[k === "success" ? "--green" : "--danger"]}
                onChange={(e) => set({ [k]: e.target.value })}
              />
              <button type="button" className="pln-btn pln-btn-ghost" aria-pressed={p[k] === null} onClick={() => set({ [k]: null })}>
                Auto
              </button>
            </span>
          ))}
        </div>
        <p className="pln-hint">Used for finished badges and delete buttons. Adjusted for contrast like everything else.</p>
        <button
          type="button"
          className="pln-btn"
          onClick={() => set({ tint: INITIAL_CUSTOM.tint, warmth: INITIAL_CUSTOM.warmth, depth: INITIAL_CUSTOM.depth, success: null, danger: null })}
        >
          Reset sliders
        </button>
      </div>

      <div className="pln-builder-block">
        <h3>Share</h3>
        <div className="pln-row">
          <code className="pln-code">{code}</code>
          <button
            type="button"
            className="pln-btn"
            onClick={() =>
              navigator.clipboard
                .writeText(code)
                .then(() => flash("Theme code copied"))
                .catch(() => flash("Couldn't reach the clipboard"))
            }
          >
            Copy
          </button>
        </div>
        <div className="pln-row">
          <input className="pln-input" placeholder="Paste a theme code" value={paste} onChange={(e) => setPaste(e.target.value)} />
          <button
            type="button"
            className="pln-btn"
            onClick={() => {
              try {
                theme.setCustom(parseThemeCode(paste));
                setPaste("");
                flash("Theme loaded");
              } catch (e) {
                flash(errorText(e));
              }
            }}
          >
            Load
          </button>
        </div>
        {msg && (
          <p className="pln-flash" role="status">
            {msg}
          </p>
        )}
      </div>

      <div className="pln-builder-block">
        <h3>Preview</h3>
        <div className="pln-preview" style={Object.fromEntries(Object.entries(tokens).filter(([k]) => k.startsWith("--"))) as CSSProperties}>
          <div className="pln-preview-card">
            <div className="pln-preview-cover" />
            <div className="pln-preview-title">Series title</div>
            <div className="pln-preview-dim">12 chapters · 2 days ago</div>
            <span className="pln-preview-link">Continue</span>
          </div>
          <ul className="pln-preview-list">
            <li>Chapter 1</li>
            <li>Chapter 2</li>
          </ul>
          <div className="pln-preview-toast">✓ Saved</div>
          <button type="button" className="pln-preview-button" tabIndex={-1}>
            Read
          </button>
        </div>
        <p className={report.ok ? "pln-ok" : "pln-warn"}>
          {report.ok ? "✓ Easy to read — every text colour stands out clearly" : "! Some text may be hard to read"}
        </p>
        <p className="pln-hint">Pagelin adjusts text colours for you, so whatever you pick stays readable.</p>
        <details>
          <summary>How is this measured?</summary>
          <p className="pln-hint">
            Each number compares how bright a text colour is against what's behind it. 1:1 means identical and invisible; 21:1 is
            black on white. 4.5:1 or more is the accessibility standard (WCAG AA) for comfortable reading.
          </p>
          <table className="pln-report">
            <tbody>
              {report.rows.map((r) => (
                <tr key={r.label}>
                  <td>{r.label}</td>
                  <td>{formatRatio(r.ratio)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </details>
      </div>
    </div>
  );
}
