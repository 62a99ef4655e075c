// The user's presence preferences: one JSON record in local storage, defaults overlaid with what is stored.
import { readJson, writeJson } from "../store/storage";
import { emitWindowEvent, useStoredSettings } from "../transport/windowEvents";
import { PRESENCE_KEY } from "../store/keys";

export type ActivityType = "playing" | "watching" | "listening";
export type StatusShows = "app" | "details" | "state";
export type TimerMode = "series" | "chapter" | "off";

export interface PresencePrefs {
  on: boolean;
  title: boolean;
  progress: boolean;
  cover: boolean;
  browsing: boolean;
  activityType: ActivityType;
  statusShows: StatusShows;
  timer: TimerMode;
  progressFormat: "pages" | "percent";
  idle: boolean;
  idleMinutes: number;
  button: boolean;
  hideCollection: string;
  browsingText: string;
}

export const PRESENCE_CHANGED = "pagelin:discord-changed";
export const IDLE_MINUTES = [2, 5, 10, 15, 30];
export const BROWSING_TEXT_MAX = 100;

export const DEFAULT_PREFS: PresencePrefs = {
  on: true,
  title: true,
  progress: true,
  cover: true,
  browsing: true,
  activityType: "playing",
  statusShows: "app",
  timer: "series",
  progressFormat: "pages",
  idle: true,
  idleMinutes: 5,
  button: true,
  hideCollection: "",
  browsingText: "",
};

export function readPresencePrefs(): PresencePrefs {
  const stored = readJson(PRESENCE_KEY);
  if (!stored || typeof stored !== "object" || Array.isArray(stored)) return { ...DEFAULT_PREFS };
  return { ...DEFAULT_PREFS, ...(stored as Partial<PresencePrefs>) };
}

export function updatePresencePrefs(patch: Partial<PresencePrefs>): PresencePrefs {
  const next = { ...readPresencePrefs(), ...patch };
  if (typeof next.browsingText === "string") next.browsingText = next.browsingText.trim().slice(0, BROWSING_TEXT_MAX);
  writeJson(PRESENCE_KEY, next);
  emitWindowEvent(PRESENCE_CHANGED);
  return next;
}

export const usePresencePrefs = () => useStoredSettings(readPresencePrefs, updatePresencePrefs, PRESENCE_CHANGED);
