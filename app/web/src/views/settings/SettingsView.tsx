// Settings: one scrolling page per group of sections, with the groups and their sub-links beside it.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { isDesktop } from "../../transport/desktop";
import { isAutostartEnabled, setAutostartEnabled, setCloseToTray } from "../../api/shell";
import { useRoot } from "../../frameState/context";
import { getKeepAwakeSetting, setKeepAwakeSetting, useKeepAwakeActive } from "../../jobs/keepAwake";
import { readFlag, writeFlag } from "../../store/storage";
import { CLOSE_TO_TRAY_KEY, START_MINIMIZED_KEY } from "../../store/keys";
import { useSysMeterSetting, writeSysMeter } from "../../meter/meterSetting";
import { Switch } from "../../controls/Switch";
import { NewPill } from "../../notify/NewPill";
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
import { groupOf, settingsGroups, trackedSection, BOTTOM_SLACK } from "./groups";
import { DownloadsSection } from "./DownloadsSection";
import { OrganizeFormatSection, VolumeNamesSection } from "./OrganizeSections";
import { Section } from "./Section";
import { LocalDataSection, ShortcutsSection, SidebarSection } from "./ShellSections";
import { DiscordSection } from "./sections/DiscordSection";
import { ControllerSection } from "./sections/ControllerSection";
import { UpdatesSection } from "./sections/UpdatesSection";
import { BackgroundSection, CoverColoursSwitch } from "./sections/BackgroundSection";
import { NotificationsSection } from "./sections/NotificationsSection";
import { SharingSection } from "./sections/SharingSection";

/** The appearance markers as they stood when Settings opened. */
type Fresh = ReadonlySet<string>;
const APPEARANCE_MARKERS = ["theme-builder", "theme-font", "theme-background", "cover-colours"];
const SUBLINK_MARKERS: Record<string, string[]> = {
  appearance: ["theme-builder", "cover-colours"],
  font: ["theme-font"],
  background: ["theme-background"],
};
const SMALL_PILL = { padding: "1px 6px" };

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

function ThemeSection({ theme, fresh }: { theme: ThemeApi; fresh: Fresh }) {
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

function FontSection({ theme, fresh }: { theme: ThemeApi; fresh: Fresh }) {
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

function SystemSection() {
  const [autostart, setAutostart] = useState(false);
  const busy = useRef(false);
  const [startMin, setStartMin] = useState(() => readFlag(START_MINIMIZED_KEY, false));
  const [tray, setTray] = useState(() => readFlag(CLOSE_TO_TRAY_KEY, true));
  const [awake, setAwake] = useState(getKeepAwakeSetting);
  const keepingAwake = useKeepAwakeActive();
  const meter = useSysMeterSetting();

  useEffect(() => {
    if (!isDesktop) return;
    isAutostartEnabled().then(setAutostart, () => setAutostart(false));
  }, []);

  const toggleAutostart = async (on: boolean) => {
    if (busy.current) return;
    if (!isDesktop) return setAutostart(false);
    busy.current = true;
    try {
      setAutostart(await setAutostartEnabled(on));
    } catch {
      setAutostart(false);
    } finally {
      busy.current = false;
    }
  };

  return (
    <Section id="system" title="System" hint="How Pagelin starts, closes and sits on your desktop.">
      <Switch label="Launch Pagelin at login" checked={autostart} onChange={toggleAutostart} />
      <Switch
        label="Start minimized"
        checked={startMin}
        onChange={(on) => {
          writeFlag(START_MINIMIZED_KEY, on);
          setStartMin(on);
        }}
      />
      <Switch
        label="Keep running in the tray when the window is closed"
        hint="With this on, closing the window hides Pagelin to the system tray (the status icons of your desktop's panel) and it keeps running — Suwayomi, downloads and notifications stay active. Click the tray icon to reopen, or use its Quit item to exit fully. Turn it off to quit when you close the window. Pair Launch at login + Start minimized for a quiet background start."
        checked={tray}
        onChange={(on) => {
          writeFlag(CLOSE_TO_TRAY_KEY, on);
          setTray(on);
          setCloseToTray(on);
        }}
      />
      <Switch
        label="Don't let the computer sleep while work is running"
        hint={
          "While Pagelin is optimizing, organizing, looking for duplicates, downloading or translating, the computer stays awake until it's done, then sleeps as usual. The screen can still turn off. On a laptop, closing the lid still puts it to sleep." +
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

const FLASH_MS = 1600;
const IGNORE_AFTER_LINK_MS = 900;
const IGNORE_AFTER_GROUP_MS = 300;
const STATUS_MS = 3200;

export default function SettingsView() {
  const theme = useTheme();
  const { version, settingsSection, newOnOpen } = useRoot();
  const [fresh] = useState<Fresh>(() => newOnOpen?.get("settings") ?? new Set());
  const groups = settingsGroups(isDesktop);
  const [group, setGroup] = useState(() => groupOf(groups, settingsSection?.id).id);
  const current = groups.find((g) => g.id === group) ?? groups[0];
  const [section, setSection] = useState(() => settingsSection?.id ?? current.sections[0].id);
  const [flash, setFlash] = useState<string | null>(null);
  const [status, setStatus] = useState("");
  const scroller = useRef<HTMLDivElement>(null);
  const ignoreUntil = useRef(0);
  const pendingScroll = useRef<string | null>(settingsSection?.id ?? null);

  const goToSection = useCallback((id: string) => {
    const box = scroller.current;
    const el = box?.querySelector<HTMLElement>(`section[id="settings-${id}"]`);
    setSection(id);
    ignoreUntil.current = Date.now() + IGNORE_AFTER_LINK_MS;
    if (box && el) {
      const top = box.scrollTop + el.getBoundingClientRect().top - box.getBoundingClientRect().top;
      box.scrollTo?.({ top, behavior: reducedMotion() ? "auto" : "smooth" });
    }
    setFlash(id);
  }, []);

  // Opening at a section (also again while open) selects its group, then scrolls to it once drawn.
  useEffect(() => {
    if (!settingsSection) return;
    setGroup(groupOf(groups, settingsSection.id).id);
    pendingScroll.current = settingsSection.id;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [settingsSection]);
  useLayoutEffect(() => {
    const id = pendingScroll.current;
    if (!id || !current.sections.some((s) => s.id === id)) return;
    pendingScroll.current = null;
    goToSection(id);
  });

  useEffect(() => {
    if (!flash) return;
    const t = setTimeout(() => setFlash(null), FLASH_MS);
    return () => clearTimeout(t);
  }, [flash]);
  useEffect(() => {
    if (!status) return;
    const t = setTimeout(() => setStatus(""), STATUS_MS);
    return () => clearTimeout(t);
  }, [status]);

  const onScroll = () => {
    const box = scroller.current;
    if (!box || Date.now() < ignoreUntil.current) return;
    const top0 = box.getBoundingClientRect().top;
    const tops = [...box.querySelectorAll<HTMLElement>('section[id^="settings-"]')].map((el) => ({
      id: el.id.slice("settings-".length),
      top: el.getBoundingClientRect().top - top0,
    }));
    const atBottom = box.scrollTop + box.clientHeight >= box.scrollHeight - BOTTOM_SLACK;
    const id = trackedSection(tops, atBottom);
    if (id) setSection(id);
  };

  const pickGroup = (id: string) => {
    const g = groups.find((x) => x.id === id)!;
    setGroup(id);
    setSection(g.sections[0].id);
    ignoreUntil.current = Date.now() + IGNORE_AFTER_GROUP_MS;
    scroller.current?.scrollTo?.({ top: 0 });
  };

  const sections: Record<string, () => ReactNode> = {
    appearance: () => <ThemeSection theme={theme} fresh={fresh} />,
    font: () => <FontSection theme={theme} fresh={fresh} />,
    sidebar: () => <SidebarSection />,
    background: () => <BackgroundSection isNew={fresh.has("theme-background")} />,
    accessibility: () => <AccessibilitySection />,
    downloads: () => <DownloadsSection />,
    notifications: () => <NotificationsSection />,
    library: () => <LibrarySection />,
    organize: () => <OrganizeFormatSection />,
    "volume-names": () => <VolumeNamesSection />,
    reader: () => (
      <ReaderSection
        frame={(rows) => (
          <Section id="reader" title="Reader" hint="Defaults applied when you open a series.">
            {rows}
          </Section>
        )}
      />
    ),
    shortcuts: () => <ShortcutsSection />,
    sharing: () => <SharingSection />,
    system: () => <SystemSection />,
    discord: () => <DiscordSection />,
    controller: () => <ControllerSection />,
    updates: () => <UpdatesSection report={setStatus} />,
    data: () => <LocalDataSection status={status} report={setStatus} />,
  };

  return (
    <div className="pln-view pln-settings" ref={scroller} onScroll={onScroll}>
      <nav className="pln-settings-nav" aria-label="Settings groups">
        {groups.map((g) => (
          <div key={g.id} className="pln-settings-navgroup">
            <button
              type="button"
              className={`pln-settings-group${group === g.id ? " pln-active" : ""}`}
              aria-current={group === g.id ? "true" : undefined}
              onClick={() => pickGroup(g.id)}
            >
              {g.label}
              <NewPill
                show={g.id === "appearance" && group !== g.id && APPEARANCE_MARKERS.some((id) => fresh.has(id))}
                style={SMALL_PILL}
              />
            </button>
            {group === g.id && g.sections.length > 1 && (
              <div className="pln-settings-sublinks">
                {g.sections.map((s) => (
                  <button
                    key={s.id}
                    type="button"
                    className={`pln-settings-sublink${section === s.id ? " pln-active" : ""}`}
                    aria-current={section === s.id ? "location" : undefined}
                    onClick={() => goToSection(s.id)}
                  >
                    {s.label}
                    {SUBLINK_MARKERS[s.id]?.some((id) => fresh.has(id)) && (
                      <span className="pln-marker-dot" aria-label="New" title="New" />
                    )}
                  </button>
                ))}
              </div>
            )}
          </div>
        ))}
      </nav>
      <div className="pln-settings-page">
        <header className="pln-settings-header">
          <h1 className="pln-view-title">Settings</h1>
          <p className="pln-hint">Everything is stored locally on this device.</p>
        </header>
        {current.sections.map((s) => (
          <div key={s.id} className={flash === s.id ? "pln-settings-flash" : undefined}>
            {sections[s.id]?.()}
          </div>
        ))}
        <footer className="pln-settings-footer pln-dim">Pagelin desktop · v{version}</footer>
      </div>
    </div>
  );
}
