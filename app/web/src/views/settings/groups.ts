// The Settings page's groups and their sections, in display order; features add their sections here.
export interface SettingsSection {
  id: string;
  /** The sub-link's label. */
  label: string;
}

export interface SettingsGroup {
  id: string;
  label: string;
  sections: SettingsSection[];
}

/** `discord`: whether this build can show a chat status at all (it needs the application's id). */
export function settingsGroups(desktop: boolean, discord = false): SettingsGroup[] {
  return [
    { id: "account", label: "Account", sections: [{ id: "account", label: "Account" }] },
    {
      id: "appearance",
      label: "Appearance",
      sections: [
        { id: "appearance", label: "Theme" },
        { id: "font", label: "Font" },
        { id: "background", label: "Background" },
        { id: "sidebar", label: "Sidebar" },
        { id: "accessibility", label: "Accessibility" },
      ],
    },
    {
      id: "library",
      label: "Library & downloads",
      sections: [
        ...(desktop ? [{ id: "downloads", label: "Downloads" }] : []),
        { id: "notifications", label: "Notifications" },
        { id: "library", label: "Library" },
        { id: "organize", label: "Organize" },
        { id: "volume-names", label: "Volume file names" },
      ],
    },
    {
      id: "reading",
      label: "Reading",
      sections: [
        { id: "reader", label: "Reader" },
        // Listed wherever the back end runs: its built-in translator and a local model work on this system.
        ...(desktop ? [{ id: "translate", label: "Translate" }] : []),
        { id: "controller", label: "Controller" },
        { id: "shortcuts", label: "Shortcuts" },
      ],
    },
    {
      id: "system",
      label: "Sharing & system",
      sections: [
        { id: "sharing", label: "OPDS" },
        { id: "pagelinshare", label: "Pagelin Share" },
        { id: "system", label: "System" },
        ...(discord ? [{ id: "discord", label: "Discord" }] : []),
        { id: "updates", label: "App updates" },
        { id: "data", label: "Local data" },
      ],
    },
  ];
}

/** The group holding a section; the first group when there is none or it is unknown. */
export function groupOf(groups: SettingsGroup[], section: string | null | undefined): SettingsGroup {
  return groups.find((g) => g.sections.some((s) => s.id === section)) ?? groups[0];
}

export const TRACK_LINE = 60;
export const BOTTOM_SLACK = 2;

/** The sub-link scrolling makes current: the last section whose top is at most 60 px below the top of
 *  the scrolling area, or the last section once the page is scrolled to its end. */
export function trackedSection(tops: { id: string; top: number }[], atBottom: boolean): string | null {
  if (tops.length === 0) return null;
  if (atBottom) return tops[tops.length - 1].id;
  let current = tops[0].id;
  for (const t of tops) if (t.top <= TRACK_LINE) current = t.id;
  return current;
}
