// The Suwayomi card's rules, apart from React: its phase and badge, the note and action it shows, the merged
// sources list, and the advice for a first source that could not be installed.
import type {
  ManagedServerState,
  PingResult,
  ServerUpdateInfo,
  SetupProgress,
  SourceInfo,
} from "../../../api/suwayomi";
import { plural } from "../../../controls/format";
import { minutesText } from "../../../sources/suwayomi";

export type Phase = "connected" | "starting" | "paused" | "stopped" | "absent";

export const PHASE_BADGE: Record<Phase, string> = {
  connected: "Connected",
  starting: "Starting up…",
  paused: "Paused · starts when needed",
  stopped: "Installed · stopped",
  absent: "Not connected",
};

export function cardPhase(ping: PingResult | null, managed: ManagedServerState | null, idleStopped: boolean): Phase {
  if (ping?.connected) return "connected";
  if (managed?.running) return "starting";
  if (managed?.installed && idleStopped) return "paused";
  if (managed?.installed) return "stopped";
  return "absent";
}

/** A setup progress, or an error shown in its place. */
export type CardProgress = SetupProgress | { phase: "error"; done: 0; total: 0; label: string };

export type Busy = "test" | "start" | "install" | "stop" | "uninstall" | "update" | "source" | "recheck" | null;
export type ActionKind = "details" | "addSource" | "update" | "open" | "start" | "startNow" | "install" | "get";

export interface NoteAndAction {
  note: string;
  error?: boolean;
  /** A bar under the note: a percentage, or a full dimmed bar for progress without a known total. */
  bar?: { percent: number | null };
  action: { kind: ActionKind; label: string } | null;
}

export interface CardFacts {
  progress: CardProgress | null;
  ping: PingResult | null;
  managed: ManagedServerState | null;
  phase: Phase;
  managedPlatform: boolean;
  update: ServerUpdateInfo | null;
  busy: Busy;
  autoOffMinutes: number;
}

export const sourcesText = (n: number) => `${n} ${plural(n, "source")}`;

/** The percentage of a download with a known length; null for everything else. */
export function progressPercent(p: CardProgress): number | null {
  return p.phase === "download" && p.total > 0 ? Math.round((p.done / p.total) * 100) : null;
}

/** First matching row wins. */
export function noteAndAction(f: CardFacts): NoteAndAction {
  const { progress, ping, managed, phase, managedPlatform: m, update, busy } = f;
  if (progress && progress.phase !== "error") {
    const percent = progressPercent(progress);
    return {
      note: percent === null ? progress.label : `${progress.label} ${percent}%`,
      bar: { percent },
      action: null,
    };
  }
  if (progress) return { note: progress.label, error: true, action: { kind: "details", label: "Details" } };
  if (ping?.connected && ping.sources === 0)
    return {
      note: "Almost there — add a source to start downloading.",
      action: { kind: "addSource", label: "Add a source" },
    };
  if (ping?.connected && m && managed?.running && update?.update_available)
    return {
      note: `Update available${update.latest ? ` · ${update.latest}` : ""}.`,
      action: { kind: "update", label: busy === "update" ? "Updating…" : "Update" },
    };
  if (ping?.connected)
    return { note: `Ready — ${sourcesText(ping.sources)} available.`, action: { kind: "open", label: "Open" } };
  const starting = busy === "start" || busy === "install";
  if (m && phase === "stopped")
    return {
      note: "Installed, but the server isn't running.",
      action: { kind: "start", label: starting ? "Starting…" : "Start server" },
    };
  if (m && phase === "paused")
    return {
      note: `Turned off after ${f.autoOffMinutes > 0 ? minutesText(f.autoOffMinutes) : "a while"} without use. It starts on its own when you search or download.`,
      action: { kind: "startNow", label: starting ? "Starting…" : "Start now" },
    };
  if (m && phase === "starting") return { note: "Starting up…", action: null };
  if (m && phase === "absent")
    return {
      note: "Not installed — a one-time ~330 MB download.",
      action: { kind: "install", label: busy === "install" ? "Installing…" : "Install" },
    };
  return { note: "Run Suwayomi and Pagelin connects automatically.", action: { kind: "get", label: "Get Suwayomi" } };
}

/** The advice shown when the first source could not be installed for lack of a repository. */
export const ADVICE_F =
  "Couldn't install Weeb Central. Make sure you added a repository in Suwayomi first (Step 1), then try again.";

/** The server's words, or the advice when they say the extension or repository is missing. */
export function sourceInstallError(text: string): string {
  return /not\s*found|unknown|no\s*such|extension|repositor/i.test(text) ? ADVICE_F : text;
}

export interface MergedSource {
  name: string;
  icon: string;
  langs: string[];
}

/** One row per display name, keeping the first icon and every language once, sorted by the locale. */
export function mergeSources(list: unknown): MergedSource[] {
  const rows = new Map<string, MergedSource>();
  for (const raw of Array.isArray(list) ? list : []) {
    if (!raw || typeof raw !== "object") continue;
    const s = raw as Partial<Record<keyof SourceInfo, unknown>>;
    const text = (v: unknown) => (typeof v === "string" ? v.trim() : typeof v === "number" ? String(v) : "");
    const name = text(s.name) || text(s.display_name) || text(s.id);
    if (!name) continue;
    const row = rows.get(name) ?? { name, icon: "", langs: [] };
    if (!row.icon) row.icon = text(s.icon_url);
    const lang = text(s.lang);
    if (lang && !row.langs.includes(lang)) row.langs.push(lang);
    rows.set(name, row);
  }
  return [...rows.values()].sort((a, b) => a.name.localeCompare(b.name));
}

/** "en, ja, fr +2" */
export function languagesText(langs: string[]): string {
  const shown = langs.slice(0, 3).join(", ");
  return langs.length > 3 ? `${shown} +${langs.length - 3}` : shown;
}
