// The tracking store's state for the whole run: each site's adapter and state, the library series and
// catalogue indexes, and the per-site records kept in storage; also the switches and the connected rule.
import { useSyncExternalStore } from "react";
import { TRACKING_ON_KEY, OLD_ANILIST_ON_KEY, trackerKey } from "../store/keys";
import { moduleState } from "../store/moduleState";
import { isRecord, readJson, readText, removeKey, writeJson } from "../store/storage";
import {
  TRACKER_IDS,
  type TrackedSeries,
  type TrackerAdapter,
  type TrackerAuth,
  type TrackerId,
  type TrackerListRow,
} from "./types";

export const REFRESH_GRACE_MS = 1440 * 3600_000;
export const NONE_LINK_MS = 168 * 3600_000;
export const LIST_FRESH_MS = 15 * 60_000;
export const FLUSH_AFTER_CHANGE_MS = 20_000;
export const FLUSH_AT_START_MS = 8000;
export const LIST_AT_START_MS = 5000;
export const FLUSH_ONLINE_MS = 3000;
export const FLUSH_AFTER_ERROR_MS = 90_000;
export const FLUSH_AGAIN_MS = 2000;

export interface Prefs {
  autoAdd: boolean;
  chip: boolean;
}

export interface TrackerState {
  auth: TrackerAuth | null;
  prefs: Prefs;
  syncing: boolean;
  lastSync: { at: number; sent: number; error: string } | null;
  error: string;
  list: { at: number; userId: string | number; entries: TrackerListRow[] } | null;
  listLoading: boolean;
  pending: boolean;
}

/** What the store keeps of a catalogue entry. */
export interface CatalogueRef {
  id?: string | number;
  title?: string;
  coverImage?: string;
}

export interface Runtime {
  adapters: Map<TrackerId, TrackerAdapter>;
  state: Map<TrackerId, TrackerState>;
  timers: Map<TrackerId, ReturnType<typeof setTimeout>>;
  running: Set<TrackerId>;
  listRuns: Map<TrackerId, Promise<TrackerState["list"]>>;
  series: Map<string, TrackedSeries>;
  byAnilist: Map<number, CatalogueRef>;
  byTitle: Map<string, CatalogueRef>;
  snapshot: Record<string, number>;
  importing: boolean;
  rev: number;
  listeners: Set<() => void>;
  ready: Promise<void>;
  /** The sites' adapters on their way in (they load on first need). */
  loading: Promise<void> | null;
}
export let rt: Runtime;
moduleState(() => {
  if (rt) for (const t of rt.timers.values()) clearTimeout(t);
  rt = {
    adapters: new Map(),
    state: new Map(),
    timers: new Map(),
    running: new Set(),
    listRuns: new Map(),
    series: new Map(),
    byAnilist: new Map(),
    byTitle: new Map(),
    snapshot: {},
    importing: false,
    rev: 0,
    listeners: new Set(),
    ready: Promise.resolve(),
    loading: null,
  };
});

export const changed = () => {
  rt.rev++;
  rt.listeners.forEach((l) => l());
};
export function useRuntimeRev(): number {
  return useSyncExternalStore(
    (l) => {
      rt.listeners.add(l);
      return () => rt.listeners.delete(l);
    },
    () => rt.rev,
  );
}

export const json = <T>(id: TrackerId, what: Parameters<typeof trackerKey>[1], fallback: T): T => {
  const v = readJson(trackerKey(id, what));
  return v === null || v === undefined ? fallback : (v as T);
};
export const store = (id: TrackerId, what: Parameters<typeof trackerKey>[1], v: unknown) =>
  v === null ? removeKey(trackerKey(id, what)) : writeJson(trackerKey(id, what), v);

export function readPrefs(id: TrackerId): Prefs {
  const v = readJson(trackerKey(id, "prefs"));
  const p = isRecord(v) ? v : {};
  return {
    autoAdd: typeof p.autoAdd === "boolean" ? p.autoAdd : true,
    chip: typeof p.chip === "boolean" ? p.chip : true,
  };
}

function freshState(id: TrackerId): TrackerState {
  const list = readJson(trackerKey(id, "list"));
  return {
    auth: null,
    prefs: readPrefs(id),
    syncing: false,
    lastSync: null,
    error: "",
    list: isRecord(list) && Array.isArray(list.entries) ? (list as TrackerState["list"]) : null,
    listLoading: false,
    pending: false,
  };
}

export const adapter = (id: TrackerId) => rt.adapters.get(id);
export const trackerState = (id: TrackerId): TrackerState => {
  let s = rt.state.get(id);
  if (!s) rt.state.set(id, (s = freshState(id)));
  return s;
};
export const patchState = (id: TrackerId, patch: Partial<TrackerState>) => {
  rt.state.set(id, { ...trackerState(id), ...patch });
  changed();
};
export const adapters = (): TrackerAdapter[] => TRACKER_IDS.flatMap((id) => rt.adapters.get(id) ?? []);

export const nameOf = (id: TrackerId) => adapter(id)?.name ?? id;

// ---- switches and the connected rule ----

export const trackingOn = () => readText(TRACKING_ON_KEY) !== "0";
export function trackerOn(id: TrackerId): boolean {
  const own = readText(trackerKey(id, "on"));
  if (own === null && id === "anilist") return readText(OLD_ANILIST_ON_KEY) !== "0";
  return own !== "0";
}

export function isConnected(id: TrackerId, now = Date.now()): boolean {
  const a = trackerState(id).auth;
  if (!a?.token || !a.user) return false;
  if (a.expiresAt === null || a.expiresAt === undefined) return true;
  return now < a.expiresAt + (a.refresh ? REFRESH_GRACE_MS : 0);
}
export const isActive = (id: TrackerId) => trackingOn() && trackerOn(id) && isConnected(id);
