// The reader's pop-overs: the settings panel, the time-per-page picker and the keyboard shortcut list.
import { useEffect, useRef, type ReactNode } from "react";
import { BG_PRESETS, bgColours } from "../../reader/prefs";
import type { ReaderState } from "../../reader/controller";
import type { ReaderMode } from "../../reader/types";
import { clampPercent } from "../../reader/zoom";
import { Icon } from "../../controls/Icon";
import { CONTROLLER, shortcutRows } from "../../reader/shortcuts";
import { CommitField, SecondsPicker } from "./SecondsPicker";

export { CONTROLLER, shortcutRows } from "../../reader/shortcuts";
export { SecondsPicker } from "./SecondsPicker";

/** Closes on a mouse press outside and on Escape (which then does nothing else). */
export function Popover({
  className,
  label,
  onClose,
  children,
}: {
  className: string;
  label: string;
  onClose: () => void;
  children: ReactNode;
}) {
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      const t = e.target as Node;
      if (box.current && !box.current.contains(t) && !(t as Element).closest?.("[data-pln-opens]")) close.current();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      close.current();
    };
    document.addEventListener("mousedown", onDown);
    window.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("mousedown", onDown);
      window.removeEventListener("keydown", onKey, true);
    };
  }, []);
  return (
    <div ref={box} className={`pln-reader-pop ${className}`} role="dialog" aria-label={label} data-pln-popover="">
      {children}
    </div>
  );
}

/** A button that opens a pop-over: a press on it is not a press outside the pop-over it opens. */
export function PopOpener(p: {
  label: string;
  title: string;
  ghost?: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className={p.ghost ? "pln-btn pln-btn-ghost" : "pln-btn"}
      data-pln-opens=""
      aria-label={p.label}
      title={p.title}
      onClick={p.onClick}
    >
      {p.children}
    </button>
  );
}

function Row({ label, children }: { label: ReactNode; children: ReactNode }) {
  return (
    <div className="pln-reader-row">
      <span className="pln-reader-row-label">{label}</span>
      <div className="pln-reader-row-ctl">{children}</div>
    </div>
  );
}

function Toggle({ on, label, onChange }: { on: boolean; label: string; onChange: (on: boolean) => void }) {
  return (
    <input
      type="checkbox"
      role="switch"
      className="pln-switch"
      aria-label={label}
      checked={on}
      onChange={(e) => onChange(e.target.checked)}
    />
  );
}

export interface SettingsPanelProps {
  state: ReaderState;
  book: boolean;
  zoomPercent: number;
  pinned: boolean;
  onLayout: (m: ReaderMode) => void;
  onDirection: (d: "ltr" | "rtl") => void;
  onFit: (f: "page" | "width") => void;
  onZoomPercent: (pct: number) => void;
  onBg: (bg: string) => void;
  onSpreadsSolo: () => void;
  onBook: (on: boolean) => void;
  onAutoTurn: (on: boolean) => void;
  onAutoTurnSecs: (v: number | string) => void;
  onPin: (on: boolean) => void;
  onClose: () => void;
}

export function SettingsPanel(p: SettingsPanelProps) {
  const s = p.state;
  const mode = s.readerMode;
  const seg = (active: boolean) => `pln-seg${active ? " pln-active" : ""}`;
  const custom = /^#[0-9a-fA-F]{6}$/.test(s.readerBg) ? s.readerBg : "#101116";
  return (
    <Popover className="pln-reader-settings" label="Reader settings" onClose={p.onClose}>
      <Row label="Layout">
        {(
          [
            ["single", "1", "Single page"],
            ["double", "2", "Double page"],
            ["webtoon", <Icon key="strip" name="strip" size={14} />, "Long strip (webtoon)"],
          ] as const
        ).map(([m, text, title]) => (
          <button
            key={m}
            type="button"
            className={seg(mode === m)}
            title={title}
            aria-label={title}
            aria-pressed={mode === m}
            onClick={() => p.onLayout(m)}
          >
            {text}
          </button>
        ))}
      </Row>
      {mode !== "webtoon" && (
        <Row label="Direction">
          <button
            type="button"
            className={seg(s.readerDirection === "ltr")}
            title="Left-to-right reading"
            aria-pressed={s.readerDirection === "ltr"}
            onClick={() => p.onDirection("ltr")}
          >
            LTR
          </button>
          <button
            type="button"
            className={seg(s.readerDirection === "rtl")}
            title="Right-to-left reading"
            aria-pressed={s.readerDirection === "rtl"}
            onClick={() => p.onDirection("rtl")}
          >
            RTL
          </button>
        </Row>
      )}
      {mode === "single" && !p.book && (
        <Row label="Fit">
          <button
            type="button"
            className={seg(s.readerFit === "page")}
            title="Fit the whole page in view"
            aria-pressed={s.readerFit === "page"}
            onClick={() => p.onFit("page")}
          >
            Page
          </button>
          <button
            type="button"
            className={seg(s.readerFit === "width")}
            title="Fill the width and scroll down"
            aria-pressed={s.readerFit === "width"}
            onClick={() => p.onFit("width")}
          >
            Width
          </button>
        </Row>
      )}
      <Row label="Zoom">
        <CommitField
          label="Zoom percent"
          value={p.zoomPercent}
          min={100}
          max={400}
          step={5}
          onCommit={(v) => p.onZoomPercent(clampPercent(v))}
        />
        <span>%</span>
        <input
          type="range"
          aria-label="Zoom"
          min={100}
          max={400}
          step={5}
          value={p.zoomPercent}
          onChange={(e) => p.onZoomPercent(clampPercent(e.target.value))}
        />
      </Row>
      <Row label="Background">
        {BG_PRESETS.map((b) => {
          const c = bgColours(b.id);
          return (
            <button
              key={b.id}
              type="button"
              className={`pln-swatch${s.readerBg === b.id ? " pln-active" : ""}`}
              title={b.label}
              aria-label={b.label}
              style={{ background: c.around ?? "var(--bg)" }}
              onClick={() => p.onBg(b.id)}
            />
          );
        })}
        <input
          type="color"
          title="Custom color"
          aria-label="Custom color"
          value={custom.toLowerCase()}
          onChange={(e) => p.onBg(e.target.value)}
        />
      </Row>
      {mode === "double" && !p.book && (
        <Row label="Landscape pages solo">
          <Toggle on={s.spreadsSolo} label="Landscape pages solo" onChange={p.onSpreadsSolo} />
        </Row>
      )}
      {mode !== "webtoon" && (
        <Row label="Book mode">
          <Toggle on={p.book} label="Book mode" onChange={p.onBook} />
        </Row>
      )}
      <Row label="Auto-turn pages">
        <Toggle on={s.autoTurn} label="Auto-turn pages" onChange={p.onAutoTurn} />
        <SecondsPicker secs={s.autoTurnSecs} onPick={p.onAutoTurnSecs} />
      </Row>
      <Row label="Pin bars">
        <Toggle on={p.pinned} label="Pin bars" onChange={p.onPin} />
      </Row>
    </Popover>
  );
}

export function ShortcutList({
  strip,
  translate = false,
  narrator = false,
  learn = false,
  onClose,
}: {
  strip: boolean;
  translate?: boolean;
  narrator?: boolean;
  learn?: boolean;
  onClose: () => void;
}) {
  const rows = shortcutRows(strip, narrator, learn, translate);
  const groups = [...new Set(rows.map((r) => r[0]))];
  return (
    <Popover className="pln-reader-shortcuts" label="Keyboard shortcuts" onClose={onClose}>
      <h3>Keyboard shortcuts</h3>
      {groups.map((g) => (
        <section key={g}>
          <h4>{g}</h4>
          {rows
            .filter((r) => r[0] === g)
            .map(([, keys, meaning, gesture]) => (
              <div key={meaning} className="pln-shortcut-row">
                <span>
                  {gesture
                    ? keys.join(" ")
                    : keys.map((k) =>
                        k === CONTROLLER ? (
                          <kbd key={k} aria-label={k} title={k}>
                            <Icon name="gamepad" size={14} />
                          </kbd>
                        ) : (
                          <kbd key={k}>{k}</kbd>
                        ),
                      )}
                </span>
                <span>{meaning}</span>
              </div>
            ))}
        </section>
      ))}
      <p className="pln-hint">
        Press <kbd>?</kbd> to show or hide this list.
      </p>
    </Popover>
  );
}
