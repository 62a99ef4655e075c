// Settings: one scrolling page per group of sections, with the groups and their sub-links beside it.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { isDesktop } from "../../transport/desktop";
import { presenceStatus } from "../../api/presence";
import { useAccount, useFrame, useNav } from "../../frameState/context";
import { useCollectionsData } from "../../collections/store";
import { NewPill } from "../shared/NewPill";
import { useTheme } from "../../theme/useTheme";
import { reducedMotion } from "../../theme/settings";
import { AccessibilitySection, FontSection, SMALL_PILL, ThemeSection, type Fresh } from "./AppearanceSections";
import { LibrarySection } from "./LibrarySection";
import { ReaderSection } from "./ReaderSection";
import { groupOf, settingsGroups, trackedSection, BOTTOM_SLACK } from "./groups";
import { DownloadsSection } from "./DownloadsSection";
import { OrganizeFormatSection, VolumeNamesSection } from "./OrganizeSections";
import { Section } from "./Section";
import { LocalDataSection, ShortcutsSection, SidebarSection } from "./ShellSections";
import { DiscordSection } from "./sections/DiscordSection";
import { ControllerSection } from "./sections/ControllerSection";
import { UpdatesSection } from "./sections/UpdatesSection";
import { BackgroundSection } from "./sections/BackgroundSection";
import { NotificationsSection } from "./sections/NotificationsSection";
import { ShareSection } from "./sections/ShareSection";
import { SharingSection } from "./sections/SharingSection";
import { SystemSection } from "./sections/SystemSection";
import { TranslateSection } from "./sections/TranslateSection";
import { AccountSection } from "./sections/AccountSection";

const APPEARANCE_MARKERS = ["theme-builder", "theme-font", "theme-background", "cover-colours"];
const SUBLINK_MARKERS: Record<string, string[]> = {
  appearance: ["theme-builder", "cover-colours"],
  font: ["theme-font"],
  background: ["theme-background"],
};

const FLASH_MS = 1600;
const IGNORE_AFTER_LINK_MS = 900;
const IGNORE_AFTER_GROUP_MS = 300;
const STATUS_MS = 3200;

/** Whether the Discord section is offered: only in a build with the chat application's id. */
function useDiscordOffered(): boolean {
  const [offered, setOffered] = useState(false);
  useEffect(() => {
    let alive = true;
    void presenceStatus().then((s) => alive && setOffered(s.configured));
    return () => {
      alive = false;
    };
  }, []);
  return offered;
}

export default function SettingsView() {
  const theme = useTheme();
  const { version } = useFrame();
  const { settingsSection, newOnOpen } = useNav();
  const account = useAccount();
  const { collections } = useCollectionsData();
  const [fresh] = useState<Fresh>(() => newOnOpen?.get("settings") ?? new Set());
  const discord = useDiscordOffered();
  const groups = settingsGroups(isDesktop, discord);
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
  }, [settingsSection, discord]);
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
    account: () => <AccountSection account={account} />,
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
    translate: () => <TranslateSection />,
    shortcuts: () => <ShortcutsSection />,
    sharing: () => <SharingSection />,
    pagelinshare: () => <ShareSection />,
    system: () => <SystemSection />,
    discord: () => (
      <DiscordSection collections={collections.map((c) => ({ id: c.id, name: c.name, seriesIds: c.ids }))} />
    ),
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
