// Settings' look sections: the theme (with the builder and the pair Auto follows), the font, and the
// accessibility choices.
import { useState, type CSSProperties, type ReactNode } from "react";
import { DropdownSelect } from "../../controls/DropdownSelect";
import { Switch } from "../../controls/Switch";
import { NewPill } from "../shared/NewPill";
import type { ThemeApi } from "../../theme/useTheme";
import {
  FONTS,
  readHighContrast,
  readReduceMotion,
  readUiScale,
  reducedMotion,
  writeHighContrast,
  writeReduceMotion,
  writeUiScale,
  type ThemeChoice,
} from "../../theme/settings";
import { CoverColoursSwitch } from "./sections/BackgroundSection";
import { Section } from "./Section";
import { ThemeBuilder } from "./ThemeBuilder";

/** The appearance markers as they stood when Settings opened. */
export type Fresh = ReadonlySet<string>;
export const SMALL_PILL = { padding: "1px 6px" };

/** One card of a radio group (themes, fonts): a sample, the label and an optional note. */
function Choice(props: {
  kind: "theme" | "font";
  checked: boolean;
  onPick: () => void;
  label: ReactNode;
  note?: string;
  style?: CSSProperties;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      role="radio"
      aria-checked={props.checked}
      className={`pln-${props.kind}-choice${props.checked ? " pln-active" : ""}`}
      style={props.style}
      onClick={props.onPick}
    >
      {props.children}
      <span>{props.label}</span>
      {props.note && <span className="pln-dim pln-small">{props.note}</span>}
    </button>
  );
}

const CHOICES: { value: ThemeChoice; label: string; swatch?: string; note?: string }[] = [
  { value: "dark", label: "Dark", swatch: "#0e1116" },
  { value: "light", label: "Light", swatch: "#efeae1" },
  { value: "pink", label: "Pink", swatch: "#f0398a" },
  { value: "blue", label: "Blue", swatch: "#468bec" },
  { value: "custom", label: "Custom" },
  { value: "auto", label: "Auto", note: "follow system" },
];

export function ThemeSection({ theme, fresh }: { theme: ThemeApi; fresh: Fresh }) {
  const pairOptions = [
    { value: "light", label: "Light" },
    { value: "dark", label: "Dark" },
    { value: "pink", label: "Pink" },
    { value: "blue", label: "Blue" },
    { value: "custom", label: "Custom (builder)" },
    ...theme.saved.map((s) => ({ value: `saved:${s.id}`, label: `★ ${s.name}` })),
  ];
  return (
    <Section
      id="appearance"
      title="Theme"
      hint="Pick a theme, or choose Custom to build your own. Auto follows your system's light/dark setting."
    >
      <div className="pln-theme-choices" role="radiogroup" aria-label="Theme">
        {CHOICES.map((c) => (
          <Choice
            key={c.value}
            kind="theme"
            checked={theme.choice === c.value}
            onPick={() => theme.setChoice(c.value)}
            note={c.note}
            label={
              c.value === "custom" && fresh.has("theme-builder") ? (
                <>
                  Custom <NewPill show style={SMALL_PILL} />
                </>
              ) : (
                c.label
              )
            }
          >
            <span
              className="pln-swatch pln-swatch-lg"
              style={{
                background:
                  c.value === "custom"
                    ? `linear-gradient(90deg, ${theme.custom.accent} 50%, ${theme.custom.base === "light" ? "#efeae1" : "#0e1116"} 50%)`
                    : c.value === "auto"
                      ? "linear-gradient(135deg, #efeae1 50%, #0e1116 50%)"
                      : c.swatch,
              }}
            />
          </Choice>
        ))}
      </div>
      {theme.choice === "auto" && (
        <div className="pln-row pln-auto-pair">
          {(["light", "dark"] as const).map((side) => (
            <label key={side} className="pln-field">
              <span>When your system is {side}</span>
              <DropdownSelect
                ariaLabel={`When your system is ${side}`}
                value={theme.pair[side]}
                options={pairOptions}
                onChange={(v) => theme.setPair({ ...theme.pair, [side]: String(v) })}
              />
            </label>
          ))}
        </div>
      )}
      {theme.choice === "custom" && <ThemeBuilder theme={theme} />}
      <CoverColoursSwitch isNew={fresh.has("cover-colours")} />
    </Section>
  );
}

export function FontSection({ theme, fresh }: { theme: ThemeApi; fresh: Fresh }) {
  return (
    <Section
      id="font"
      title={
        fresh.has("theme-font") ? (
          <>
            Font <NewPill show />
          </>
        ) : (
          "Font"
        )
      }
      hint="The typeface used across the app. Manga pages are images, so they aren't affected."
    >
      <div className="pln-font-choices" role="radiogroup" aria-label="Font">
        {FONTS.map((f) => (
          <Choice
            key={f.value}
            kind="font"
            checked={theme.font === f.value}
            onPick={() => theme.setFont(f.value)}
            label={f.label}
            note={f.note}
            style={{ fontFamily: f.stack }}
          >
            <span className="pln-font-sample">Aa</span>
          </Choice>
        ))}
      </div>
    </Section>
  );
}

export function AccessibilitySection() {
  const [size, setSize] = useState(readUiScale);
  const [motion, setMotion] = useState(reducedMotion);
  const [contrast, setContrast] = useState(readHighContrast);
  const change = (v: number) => setSize(writeUiScale(v));
  return (
    <Section
      id="accessibility"
      title="Accessibility"
      hint="Make Pagelin easier to see and use. These apply across the whole app and sync to your account."
    >
      <div className="pln-switch-row">
        <span className="pln-switch-text">
          <span className="pln-switch-label">Interface size</span>
          <span className="pln-hint">
            Scales the whole interface — text, buttons and cards — together, for easier reading.
          </span>
        </span>
        <span className="pln-row">
          <button type="button" className="pln-btn" disabled={size <= 80} onClick={() => change(size - 10)}>
            −
          </button>
          <span className="pln-size">{size}%</span>
          <button type="button" className="pln-btn" disabled={size >= 150} onClick={() => change(size + 10)}>
            +
          </button>
          {size !== 100 && (
            <button type="button" className="pln-btn pln-btn-ghost" onClick={() => change(100)}>
              Reset to 100%
            </button>
          )}
        </span>
      </div>
      <Switch
        label="Reduce motion"
        hint="Minimizes animations and transitions across the app. Off by default."
        checked={motion}
        onChange={(on) => {
          writeReduceMotion(on);
          setMotion(readReduceMotion() ?? on);
        }}
      />
      <Switch
        label="Higher contrast"
        hint="Strengthens text and borders for better legibility. Off by default."
        checked={contrast}
        onChange={(on) => {
          writeHighContrast(on);
          setContrast(on);
        }}
      />
    </Section>
  );
}
