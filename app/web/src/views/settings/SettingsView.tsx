// Settings: the appearance sections and the shell's own system settings.
import { useEffect, useState, type CSSProperties, type ReactNode } from "react";
import { isDesktop, loadShellModule } from "../../shell/bridge";
import { setCloseToTray } from "../../api/shell";
import { useRoot } from "../../shell/context";
import { getKeepAwakeSetting, setKeepAwakeSetting, useKeepAwakeActive } from "../../shell/keepAwake";
import { readFlag, writeFlag } from "../../shell/storage";
import { useSysMeterSetting, writeSysMeter } from "../../shell/SysMeter";
import { Switch } from "../../controls/Switch";
import { DropdownSelect } from "../../controls/DropdownSelect";
import { useTheme, type ThemeApi } from "../../theme/useTheme";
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
import { LibrarySection } from "./LibrarySection";
import { ReaderSection } from "./ReaderSection";
import { ThemeBuilder } from "./ThemeBuilder";
import { DiscordSection } from "./sections/DiscordSection";
import { ControllerSection } from "./sections/ControllerSection";
import { BackgroundSection, CoverColoursSwitch } from "./sections/BackgroundSection";

function Section({ id, title, hint, children }: { id: string; title: ReactNode; hint: string; children: ReactNode }) {
  return (
    <section id={`settings-${id}`} className="pln-settings-section" aria-labelledby={`settings-${id}-title`}>
      <h2 id={`settings-${id}-title`}>{title}</h2>
      <p className="pln-hint">{hint}</p>
      {children}
    </section>
  );
}

/** One card of a radio group (themes, fonts): a sample, the label and an optional note. */
function Choice(props: {
  kind: "theme" | "font";
  checked: boolean;
  onPick: () => void;
  label: string;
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

function ThemeSection({ theme }: { theme: ThemeApi }) {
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
          <Choice key={c.value} kind="theme" checked={theme.choice === c.value} onPick={() => theme.setChoice(c.value)} note={c.note} label={c.label}>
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
      <CoverColoursSwitch />
    </Section>
  );
}

function FontSection({ theme }: { theme: ThemeApi }) {
  return (
    <Section id="font" title="Font" hint="The typeface used across the app. Manga pages are images, so they aren't affected.">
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

function AccessibilitySection() {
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
          <span className="pln-hint">Scales the whole interface — text, buttons and cards — together, for easier reading.</span>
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

function SystemSection() {
  const [autostart, setAutostart] = useState(false);
  const [busy, setBusy] = useState(false);
  const [startMin, setStartMin] = useState(() => readFlag("pagelin.system.startMinimized", false));
  const [tray, setTray] = useState(() => readFlag("pagelin.system.closeToTray", true));
  const [awake, setAwake] = useState(getKeepAwakeSetting);
  const keepingAwake = useKeepAwakeActive();
  const meter = useSysMeterSetting();

  useEffect(() => {
    if (!isDesktop) return;
    loadShellModule("autostart")
      .then((a) => a.isEnabled())
      .then(setAutostart, () => setAutostart(false));
  }, []);

  const toggleAutostart = async (on: boolean) => {
    if (busy) return;
    if (!isDesktop) return setAutostart(false);
    setBusy(true);
    try {
      const a = await loadShellModule("autostart");
      await (on ? a.enable() : a.disable());
      setAutostart(await a.isEnabled());
    } catch {
      setAutostart(false);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Section id="system" title="System" hint="How Pagelin starts, closes and sits on your desktop.">
      <Switch label="Launch Pagelin at login" checked={autostart} onChange={toggleAutostart} />
      <Switch
        label="Start minimized"
        checked={startMin}
        onChange={(on) => {
          writeFlag("pagelin.system.startMinimized", on);
          setStartMin(on);
        }}
      />
      <Switch
        label="Keep running in the tray when the window is closed"
        hint="With this on, closing the window hides Pagelin to the system tray (menu bar on macOS) and it keeps running — Suwayomi, downloads and notifications stay active. Click the tray icon to reopen, or use its Quit item to exit fully. Turn it off to quit when you close the window. Pair Launch at login + Start minimized for a quiet background start."
        checked={tray}
        onChange={(on) => {
          writeFlag("pagelin.system.closeToTray", on);
          setTray(on);
          setCloseToTray(on);
        }}
      />
      <Switch
        label="Don't let the computer sleep while work is running"
        hint={
          "While Pagelin is optimizing, organizing, looking for duplicates, downloading or translating, the computer stays awake until it's done, then sleeps as usual. The screen can still turn off. On a Mac running on battery, closing the lid still puts it to sleep." +
          (keepingAwake ? " Keeping it awake now." : "")
        }
        checked={awake}
        onChange={(on) => {
          setKeepAwakeSetting(on);
          setAwake(on);
        }}
      />
      <Switch label="Show CPU and memory use in the title bar" checked={meter} onChange={writeSysMeter} />
    </Section>
  );
}

const GROUPS = [
  { id: "appearance", label: "Appearance" },
  { id: "library", label: "Library & downloads" },
  { id: "reading", label: "Reading" },
  { id: "system", label: "Sharing & system" },
] as const;

export default function SettingsView() {
  const theme = useTheme();
  const { version } = useRoot();
  const [group, setGroup] = useState<(typeof GROUPS)[number]["id"]>("appearance");
  return (
    <div className="pln-view pln-settings">
      <nav className="pln-settings-nav" aria-label="Settings groups">
        {GROUPS.map((g) => (
          <button
            key={g.id}
            type="button"
            className={`pln-settings-group${group === g.id ? " pln-active" : ""}`}
            aria-current={group === g.id ? "true" : undefined}
            onClick={() => setGroup(g.id)}
          >
            {g.label}
          </button>
        ))}
      </nav>
      <div className="pln-settings-page">
        <header className="pln-settings-header">
          <h1 className="pln-view-title">Settings</h1>
          <p className="pln-hint">Everything is stored locally on this device.</p>
        </header>
        {group === "appearance" && (
          <>
            <ThemeSection theme={theme} />
            <FontSection theme={theme} />
            <BackgroundSection />
            <AccessibilitySection />
          </>
        )}
        {group === "library" && <LibrarySection />}
        {group === "reading" && (
          <ReaderSection
            frame={(rows) => (
              <Section id="reader" title="Reader" hint="Defaults applied when you open a series.">
                {rows}
              </Section>
            )}
          />
        )}
        {group === "system" && <SystemSection />}
        {group === "system" && <DiscordSection />}
        {group === "system" && <ControllerSection />}
        <footer className="pln-settings-footer pln-dim">pagelin desktop · v{version}</footer>
      </div>
    </div>
  );
}
