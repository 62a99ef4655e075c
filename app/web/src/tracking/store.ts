// The tracking store: every site's state, the library series it tracks and how they map to site entries, the
// send queue with its timing, and the cached lists. It reaches the sites through their adapters only.
import { useSyncExternalStore } from "react";
import { openUrl } from "../api/shell";
import { readProgress } from "../library/progress";
import { seriesKey } from "../library/series";
import { titleKeyOf } from "../library/titleKey";
import { TRACKING_ON_KEY, OLD_ANILIST_ON_KEY, trackerKey } from "../store/keys";
import { moduleState } from "../store/moduleState";
import { isRecord, readJson, readText, removeKey, writeJson, writeText } from "../store/storage";
import { onWindowEvent } from "../transport/windowEvents";
import { loadAuth, removeAuth, saveAuth } from "./authStore";
import { buildPatch, localPosition } from "./position";
import {
  TRACKER_IDS,
  TrackerError,
  type EntryChange,
  type EntryPatch,
  type SentRecord,
  type TrackedSeries,
  type TrackerAdapter,
  type TrackerAuth,
  type TrackerContext,
  type TrackerEntry,
  type TrackerId,
  type TrackerLink,
  type TrackerListRow,
  type TrackerMedia,
} from "./types";
import { readAllUnits, recordFileUnits } from "./units";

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

interface Runtime {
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
}
let rt: Runtime;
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
  };
});

const changed = () => {
  rt.rev++;
  rt.listeners.forEach((l) => l());
};
export function useTrackingRev(): number {
  return useSyncExternalStore(
    (l) => {
      rt.listeners.add(l);
      return () => rt.listeners.delete(l);
    },
    () => rt.rev,
  );
}

const json = <T>(id: TrackerId, what: Parameters<typeof trackerKey>[1], fallback: T): T => {
  const v = readJson(trackerKey(id, what));
  return v === null || v === undefined ? fallback : (v as T);
};
const store = (id: TrackerId, what: Parameters<typeof trackerKey>[1], v: unknown) =>
  v === null ? removeKey(trackerKey(id, what)) : writeJson(trackerKey(id, what), v);

function readPrefs(id: TrackerId): Prefs {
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
const patchState = (id: TrackerId, patch: Partial<TrackerState>) => {
  rt.state.set(id, { ...trackerState(id), ...patch });
  changed();
};
export const adapters = (): TrackerAdapter[] => TRACKER_IDS.flatMap((id) => rt.adapters.get(id) ?? []);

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

export function setTrackingOn(on: boolean): void {
  writeText(TRACKING_ON_KEY, on ? "1" : "0");
  changed();
  if (on) for (const a of adapters()) scheduleFlush(a.id, 1000);
}

export function setTrackerOn(id: TrackerId, on: boolean): void {
  writeText(trackerKey(id, "on"), on ? "1" : "0");
  changed();
  if (on) scheduleFlush(id, 1000);
}

export function setTrackerPrefs(id: TrackerId, prefs: Partial<Prefs>): void {
  const next = { ...readPrefs(id), ...prefs };
  writeJson(trackerKey(id, "prefs"), next);
  patchState(id, { prefs: next });
}

// ---- adapters and sign-in ----

/** Makes each site's adapter with its context and reads every stored sign-in. */
export function installAdapters(make: ((ctx: TrackerContext) => TrackerAdapter)[]): Promise<void> {
  for (const m of make) {
    let id: TrackerId | null = null;
    const ctx: TrackerContext = {
      getAuth: () => (id ? trackerState(id).auth : null),
      setAuth: (auth) => {
        if (!id) return;
        void saveAuth(id, auth);
        patchState(id, { auth });
      },
      openExternal: (url) => void openUrl(url).catch(() => window.open(url, "_blank", "noopener,noreferrer")),
      failed: (message) => id && patchState(id, { error: message, pending: false }),
      finishConnect: (auth) => (id ? finishConnect(id, auth) : Promise.resolve()),
      signedOut: (message, token) => {
        if (id && (token === undefined || trackerState(id).auth?.token === token)) signedOut(id, message);
      },
    };
    const a = m(ctx);
    id = a.id;
    rt.adapters.set(a.id, a);
  }
  rt.ready = Promise.all(
    adapters().map(async (a) => {
      const auth = await loadAuth(a.id).catch(() => null);
      if (auth) patchState(a.id, { auth });
    }),
  ).then(() => {});
  return rt.ready;
}

const nameOf = (id: TrackerId) => adapter(id)?.name ?? id;

export function connectTracker(id: TrackerId): void {
  const a = adapter(id);
  if (!a) return;
  if (!a.configured) return patchState(id, { error: `${a.name} isn't set up in this build yet.` });
  patchState(id, { error: "", pending: true });
  a.connect?.();
}

async function viaForm(id: TrackerId, run: (a: TrackerAdapter) => Promise<void> | undefined): Promise<void> {
  const a = adapter(id);
  if (!a) return;
  patchState(id, { error: "" });
  try {
    await run(a);
  } catch (e) {
    const message = e instanceof Error && e.message ? e.message : `${a.name} didn't sign you in.`;
    patchState(id, { pending: false });
    throw new TrackerError(message, e instanceof TrackerError ? e.status : 0);
  }
}

export function connectWithToken(id: TrackerId, token: string): Promise<void> {
  const t = token.trim();
  if (!t) return Promise.reject(new TrackerError("Paste your token first."));
  return viaForm(id, (a) => a.connectWithToken?.(t));
}

export function connectWithPassword(id: TrackerId, login: { username: string; password: string }): Promise<void> {
  const username = login.username.trim();
  if (!username || !login.password) return Promise.reject(new TrackerError("Fill in both fields first."));
  return viaForm(id, (a) => a.connectWithPassword?.({ username, password: login.password }));
}

export async function finishConnect(id: TrackerId, auth: TrackerAuth): Promise<void> {
  patchState(id, { auth: { ...auth, user: null }, error: "", pending: true });
  try {
    const user = await adapter(id)!.me();
    const full = { ...auth, user };
    await saveAuth(id, full);
    patchState(id, { auth: full, pending: false });
    scheduleFlush(id, 2000);
    void refreshList(id, { force: true }).catch(() => {});
  } catch (e) {
    await removeAuth(id);
    patchState(id, {
      auth: null,
      pending: false,
      error: e instanceof Error && e.message ? e.message : `${nameOf(id)} didn't connect. Try again.`,
    });
  }
}

export function signedOut(id: TrackerId, message: string): void {
  void removeAuth(id);
  removeKey(trackerKey(id, "list"));
  cancelFlush(id);
  patchState(id, { auth: null, list: null, pending: false, error: message });
}

export const disconnectTracker = (id: TrackerId) => signedOut(id, "");

/** Offers a deep link to each site in turn; true when one took it as its sign-in's return. */
export function handleDeepLink(url: unknown): boolean {
  if (typeof url !== "string") return false;
  for (const a of adapters()) if (a.handleUrl?.(url)) return true;
  return false;
}

// ---- the tracked series and their links ----

/** The library's series by progress key; of two with one key, the one with more chapters. */
export function setTrackedSeries(list: readonly TrackedSeries[]): void {
  const m = new Map<string, TrackedSeries>();
  for (const s of list) {
    const k = seriesKey(s);
    if (!k) continue;
    const had = m.get(k);
    if (!had || (s.chapters ?? 0) > (had.chapters ?? 0)) m.set(k, s);
  }
  rt.series = m;
  changed();
}

/** The catalogue's indexes: by AniList id (from its cover address) and by title key; the first one wins. */
export function setTrackingCatalogue(list: readonly CatalogueRef[]): void {
  rt.byAnilist = new Map();
  rt.byTitle = new Map();
  for (const e of list) {
    const a = anilistIdOf(e.coverImage);
    if (a !== null && !rt.byAnilist.has(a)) rt.byAnilist.set(a, e);
    const k = titleKeyOf(e.title);
    if (k && !rt.byTitle.has(k)) rt.byTitle.set(k, e);
  }
}

/** The catalogue entry with that AniList id, else the first of the titles whose match key is indexed. */
export function catalogueEntryFor(anilistId: number | null | undefined, titles: readonly unknown[]) {
  const byId = typeof anilistId === "number" ? rt.byAnilist.get(anilistId) : undefined;
  if (byId) return byId;
  for (const t of titles) {
    const hit = rt.byTitle.get(titleKeyOf(t));
    if (hit) return hit;
  }
  return null;
}

export const trackedSeriesAt = (key: string) => rt.series.get(key) ?? null;

/** The AniList id inside a cover address (".../media/manga/cover/<size>/<letters><digits>-..."). */
export function anilistIdOf(cover: unknown): number | null {
  const m = typeof cover === "string" ? /\/media\/manga\/cover\/[^/]+\/[a-z]*(\d+)-/i.exec(cover) : null;
  return m ? Number(m[1]) : null;
}

const links = (id: TrackerId): Record<string, TrackerLink> => {
  const v = json<unknown>(id, "links", {});
  return isRecord(v) ? (v as Record<string, TrackerLink>) : {};
};
function putLink(id: TrackerId, key: string, link: TrackerLink | null): void {
  const all = links(id);
  if (link) all[key] = link;
  else delete all[key];
  store(id, "links", all);
  changed();
}

function hintOf(id: TrackerId, key: string): number | null {
  const l = links(id)[key];
  return l && l.how !== "off" && l.id !== null && Number.isFinite(Number(l.id)) ? Number(l.id) : null;
}

export async function resolveTrackerId(id: TrackerId, series: TrackedSeries, now = Date.now()) {
  const a = adapter(id);
  const key = seriesKey(series);
  if (!a || !key) return null;
  const link = links(id)[key];
  if (link?.how === "off") return null;
  if (link && link.id !== null && link.id !== undefined) return link.id;
  if (link?.how === "none" && now - link.at < NONE_LINK_MS) return null;
  const anilistId = hintOf("anilist", key) ?? anilistIdOf(series.coverImage);
  const malId = hintOf("mal", key);
  const hinted = await a.idFromHints({ anilistId, malId });
  if (hinted !== null && hinted !== undefined) {
    putLink(id, key, { id: hinted, title: series.title, how: "catalog", at: now });
    return hinted;
  }
  const keys = new Set([series.title, series.titleRomaji, ...(series.altTitles ?? [])].map(titleKeyOf).filter(Boolean));
  if (!series.title || keys.size === 0) return null;
  const found = await a.search(series.title, { adult: true });
  const ordered = [...found.filter((m) => !m.novel), ...found.filter((m) => m.novel)];
  const hit = ordered.find((m) => [m.title, ...m.titles].some((t) => keys.has(titleKeyOf(t))));
  putLink(
    id,
    key,
    hit ? { id: hit.id, title: hit.title, how: "search", at: now } : { id: null, title: "", how: "none", at: now },
  );
  return hit ? hit.id : null;
}

export async function lookupTrackerId(id: TrackerId, series: TrackedSeries) {
  if (!isActive(id)) return null;
  try {
    return await resolveTrackerId(id, series);
  } catch {
    return null;
  }
}

export function setLink(id: TrackerId, series: TrackedSeries, media: TrackerMedia | null): void {
  const key = seriesKey(series);
  if (!key) return;
  if (!media) return putLink(id, key, { id: null, title: "", how: "off", at: Date.now() });
  putLink(id, key, { id: media.id, title: media.title, how: "manual", at: Date.now() });
  queueKeys(id, [key]);
}

export const clearLink = (id: TrackerId, series: TrackedSeries) => putLink(id, seriesKey(series), null);

export async function searchTracker(id: TrackerId, query: string, o: { adult: boolean }) {
  const q = query.trim();
  if (!q) return [];
  return adapter(id)?.search(q, o) ?? [];
}

const queueOf = (id: TrackerId): string[] => {
  const v = json<unknown>(id, "queue", []);
  return Array.isArray(v) ? v.filter((k): k is string => typeof k === "string") : [];
};
function queueKeys(id: TrackerId, keys: readonly string[]): void {
  const q = queueOf(id);
  for (const k of keys) if (!q.includes(k)) q.push(k);
  store(id, "queue", q);
}
const sentOf = (id: TrackerId): Record<string, SentRecord> => {
  const v = json<unknown>(id, "sent", {});
  return isRecord(v) ? (v as Record<string, SentRecord>) : {};
};

export function trackerSeriesState(id: TrackerId, series: TrackedSeries) {
  const key = seriesKey(series);
  return { link: links(id)[key] ?? null, sent: sentOf(id)[key] ?? null, queued: queueOf(id).includes(key) };
}

/** One row per tracked series: its key, the series, what was read (here or in the progress store) and its link;
 *  read series first, then by title. */
export function trackerSeriesRows(id: TrackerId) {
  const progress = readProgress();
  const all = links(id);
  return [...rt.series]
    .map(([k, series]) => ({
      k,
      series,
      read: Math.max(series.read ?? 0, progress[k]?.read ?? 0),
      link: all[k] ?? null,
    }))
    .sort((a, b) => Number(b.read > 0) - Number(a.read > 0) || a.series.title.localeCompare(b.series.title));
}

/** Resolves, one after another, every read series without a link. */
export async function matchAll(id: TrackerId, onProgress?: (p: { done: number; total: number }) => void) {
  const todo = trackerSeriesRows(id).filter((r) => r.read > 0 && !r.link);
  let matched = 0;
  for (let i = 0; i < todo.length; i++) {
    if ((await resolveTrackerId(id, todo[i].series).catch(() => null)) !== null) matched++;
    onProgress?.({ done: i + 1, total: todo.length });
  }
  return { matched, total: todo.length };
}

export const getTrackerEntry = (id: TrackerId, mediaId: string | number) => adapter(id)!.getEntry(mediaId);

// ---- the list cache ----

export async function refreshList(id: TrackerId, o: { force?: boolean } = {}): Promise<TrackerState["list"]> {
  const s = trackerState(id);
  const user = s.auth?.user;
  if (!isConnected(id) || !user) return s.list;
  const running = rt.listRuns.get(id);
  if (!o.force && running) return running;
  if (!o.force && s.list && s.list.userId === user.id && Date.now() - s.list.at < LIST_FRESH_MS) return s.list;
  patchState(id, { listLoading: true });
  const run = (async () => {
    try {
      const entries = await adapter(id)!.fetchList(user);
      const list = { at: Date.now(), userId: user.id, entries };
      store(id, "list", list);
      patchState(id, { list, listLoading: false });
      return list;
    } catch (e) {
      patchState(id, { listLoading: false });
      throw e;
    } finally {
      rt.listRuns.delete(id);
    }
  })();
  rt.listRuns.set(id, run);
  return run;
}

export const listEntryById = (id: TrackerId, mediaId: string | number) =>
  trackerState(id).list?.entries.find((e) => String(e.id) === String(mediaId)) ?? null;

// ---- the send queue ----

function cancelFlush(id: TrackerId): void {
  const t = rt.timers.get(id);
  if (t) clearTimeout(t);
  rt.timers.delete(id);
}

export function scheduleFlush(id: TrackerId, ms: number): void {
  if (!isActive(id)) return;
  cancelFlush(id);
  rt.timers.set(
    id,
    setTimeout(() => {
      rt.timers.delete(id);
      void flush(id);
    }, ms),
  );
}

const sentRecord = (mediaId: string | number, patch: EntryPatch, saved: TrackerEntry | null): SentRecord => ({
  id: mediaId,
  progress: saved?.progress ?? patch.progress,
  volumes: saved?.volumes ?? patch.volumes ?? 0,
  status: saved?.status ?? patch.status,
  at: Date.now(),
});

const sentence = (id: TrackerId, e: unknown) =>
  e instanceof Error && e.message ? e.message : `${nameOf(id)} didn't answer.`;
const stops = (e: unknown) => e instanceof TrackerError && (e.status === 401 || e.status === 429);

/** Sends the queued series' progress to one site. */
export async function flush(id: TrackerId): Promise<void> {
  const a = adapter(id);
  if (!a || rt.running.has(id) || !isActive(id) || queueOf(id).length === 0) return;
  rt.running.add(id);
  patchState(id, { syncing: true });
  const removed = new Set<string>();
  const sent = sentOf(id);
  const progress = readProgress();
  const units = readAllUnits();
  let error = "";
  let stopped = false;
  let count = 0;
  try {
    const noted: { key: string; mediaId: string | number; series: TrackedSeries }[] = [];
    for (const key of queueOf(id)) {
      const series = rt.series.get(key);
      if (!series) continue;
      try {
        const mediaId = await resolveTrackerId(id, series);
        if (mediaId === null || mediaId === undefined) removed.add(key);
        else noted.push({ key, mediaId, series });
      } catch (e) {
        error = sentence(id, e);
        if (stops(e)) {
          stopped = true;
          break;
        }
      }
    }
    let found = new Map<string, { media: TrackerMedia; entry: TrackerEntry | null }>();
    if (!stopped && noted.length > 0) {
      try {
        found = await a.getEntries([...new Map(noted.map((n) => [String(n.mediaId), n.mediaId])).values()]);
      } catch (e) {
        error = sentence(id, e);
        stopped = stops(e);
      }
    }
    const allowVolumes = a.fields?.volumes !== false;
    for (const n of noted) {
      if (stopped) break;
      const got = found.get(String(n.mediaId));
      if (!got) {
        if (!error) removed.add(n.key);
        continue;
      }
      const local = localPosition(n.series, progress[n.key]?.read ?? 0, units[n.key]);
      const patch = buildPatch(local, got.media, got.entry, allowVolumes);
      if (!patch || (!got.entry && !trackerState(id).prefs.autoAdd)) {
        removed.add(n.key);
        continue;
      }
      try {
        sent[n.key] = sentRecord(n.mediaId, patch, await a.save(n.mediaId, patch, got.entry));
        count++;
        removed.add(n.key);
      } catch (e) {
        error = sentence(id, e);
        if (stops(e)) stopped = true;
      }
    }
  } finally {
    // Keys queued while the requests were out survive.
    const left = queueOf(id).filter((k) => !removed.has(k));
    store(id, "queue", left);
    store(id, "sent", sent);
    rt.running.delete(id);
    const s = trackerState(id);
    patchState(id, {
      syncing: false,
      lastSync: { at: Date.now(), sent: count, error },
      error: s.auth ? error : s.error,
    });
    if (left.some((k) => rt.series.has(k)) && isActive(id))
      scheduleFlush(id, error ? FLUSH_AFTER_ERROR_MS : FLUSH_AGAIN_MS);
  }
}

function snapshot(): Record<string, number> {
  const out: Record<string, number> = {};
  for (const [k, r] of Object.entries(readProgress()))
    if (k.startsWith("t:") && typeof r.read === "number") out[k] = r.read;
  return out;
}

/** While an import applies progress, nothing it raises is queued. */
export async function whileImporting<T>(work: () => Promise<T>): Promise<T> {
  rt.importing = true;
  try {
    return await work();
  } finally {
    rt.importing = false;
    rt.snapshot = snapshot();
  }
}

/** The background sync: queues what reading raises, sends it, and refreshes the lists; answers its stop. */
export function startTrackerSync(): () => void {
  rt.snapshot = snapshot();
  const offs = [
    onWindowEvent("pagelin:progress-changed", () => {
      if (rt.importing) return;
      const now = snapshot();
      const rose = Object.keys(now).filter((k) => now[k] > (rt.snapshot[k] ?? 0));
      rt.snapshot = now;
      if (rose.length === 0) return;
      for (const a of adapters())
        if (isActive(a.id)) {
          queueKeys(a.id, rose);
          scheduleFlush(a.id, FLUSH_AFTER_CHANGE_MS);
        }
    }),
    onWindowEvent("pagelin:progress-synced", () => void (rt.snapshot = snapshot())),
  ];
  const onOnline = () => adapters().forEach((a) => scheduleFlush(a.id, FLUSH_ONLINE_MS));
  window.addEventListener("online", onOnline);
  const starts: ReturnType<typeof setTimeout>[] = [];
  void rt.ready.then(() => {
    for (const a of adapters()) if (queueOf(a.id).length > 0) scheduleFlush(a.id, FLUSH_AT_START_MS);
    starts.push(
      setTimeout(() => {
        for (const a of adapters()) if (isActive(a.id)) void refreshList(a.id).catch(() => {});
      }, LIST_AT_START_MS),
    );
  });
  return () => {
    offs.forEach((off) => off());
    window.removeEventListener("online", onOnline);
    starts.forEach(clearTimeout);
    for (const id of [...rt.timers.keys()]) cancelFlush(id);
  };
}

// ---- the "Send to" preview and its send ----

export interface SendRow {
  k: string;
  title: string;
  id: string | number;
  mediaTitle: string;
  cover: string;
  before: { status: string; progress: number; volumes: number } | null;
  entry: TrackerEntry | null;
  patch: EntryPatch;
  kind: "new" | "complete" | "forward";
  estimated: boolean;
}
export interface SendProgress {
  phase: "numbers" | "match" | "compare" | "send";
  done: number;
  total: number;
}

/** What a send would move forward on the site, for every series read here. */
export async function previewSend(id: TrackerId, onProgress?: (p: SendProgress) => void) {
  const a = adapter(id);
  if (!a || !isConnected(id)) throw new TrackerError(`Not signed in to ${nameOf(id)}.`, 401);
  const read = trackerSeriesRows(id).filter((r) => r.read > 0);
  await recordFileUnits(
    read.map((r) => ({ ...r.series, key: r.k })),
    onProgress,
  );
  const matched: { k: string; series: TrackedSeries; mediaId: string | number }[] = [];
  const unmatched: { k: string; title: string }[] = [];
  for (let i = 0; i < read.length; i++) {
    const r = read[i];
    onProgress?.({ phase: "match", done: i, total: read.length });
    if (r.link?.how === "off") continue;
    let mediaId: string | number | null = null;
    try {
      mediaId = await resolveTrackerId(id, r.series);
    } catch (e) {
      if (stops(e)) throw e;
    }
    if (mediaId === null || mediaId === undefined) unmatched.push({ k: r.k, title: r.series.title });
    else matched.push({ k: r.k, series: r.series, mediaId });
  }
  const ids = [...new Map(matched.map((m) => [String(m.mediaId), m.mediaId])).values()];
  const found = new Map<string, { media: TrackerMedia; entry: TrackerEntry | null }>();
  for (let i = 0; i < ids.length; i += 25) {
    onProgress?.({ phase: "compare", done: i, total: ids.length });
    for (const [k, v] of await a.getEntries(ids.slice(i, i + 25))) found.set(k, v);
  }
  const progress = readProgress();
  const units = readAllUnits();
  const allowVolumes = a.fields?.volumes !== false;
  const rows: SendRow[] = [];
  let upToDate = 0;
  let completedThere = 0;
  for (const m of matched) {
    const got = found.get(String(m.mediaId));
    if (!got) {
      unmatched.push({ k: m.k, title: m.series.title });
      continue;
    }
    const local = localPosition(m.series, progress[m.k]?.read ?? 0, units[m.k]);
    const patch = buildPatch(local, got.media, got.entry, allowVolumes);
    if (!patch) {
      if (got.entry?.status === "completed") completedThere++;
      else upToDate++;
      continue;
    }
    rows.push({
      k: m.k,
      title: m.series.title,
      id: m.mediaId,
      mediaTitle: got.media.title,
      cover: got.media.cover,
      before: got.entry ? { status: got.entry.status, progress: got.entry.progress, volumes: got.entry.volumes } : null,
      entry: got.entry,
      patch,
      kind: !got.entry ? "new" : patch.status === "completed" ? "complete" : "forward",
      estimated: local.estimated,
    });
  }
  return { rows, unmatched, upToDate, completedThere };
}

/** Sends the ticked rows one after another, stopping at a 401 or 429; what was sent leaves the queue. */
export async function sendRows(
  id: TrackerId,
  rows: readonly SendRow[],
  onProgress?: (p: SendProgress) => void,
): Promise<{ sent: number; error: string }> {
  const a = adapter(id);
  if (!a || !isConnected(id)) throw new TrackerError(`Not signed in to ${nameOf(id)}.`, 401);
  if (rt.running.has(id)) throw new TrackerError(`Pagelin is already sending to ${nameOf(id)}. Try again in a moment.`);
  rt.running.add(id);
  patchState(id, { syncing: true });
  const sent = sentOf(id);
  const done = new Set<string>();
  let error = "";
  try {
    for (let i = 0; i < rows.length; i++) {
      onProgress?.({ phase: "send", done: i, total: rows.length });
      const r = rows[i];
      try {
        sent[r.k] = sentRecord(r.id, r.patch, await a.save(r.id, r.patch, r.entry));
        done.add(r.k);
      } catch (e) {
        error = sentence(id, e);
        if (stops(e)) break;
      }
    }
  } finally {
    store(id, "sent", sent);
    store(
      id,
      "queue",
      queueOf(id).filter((k) => !done.has(k)),
    );
    rt.running.delete(id);
    patchState(id, { syncing: false, lastSync: { at: Date.now(), sent: done.size, error } });
  }
  return { sent: done.size, error };
}

// ---- the Tracking sheet's edits ----

const whole = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? Math.max(0, Math.floor(v)) : 0);

/** Keeps the cached list row of a media in step with what the site now holds; a list never fetched stays so. */
function putListRow(id: TrackerId, media: TrackerMedia, saved: TrackerEntry | null): void {
  const list = trackerState(id).list;
  if (!list) return;
  const at = list.entries.findIndex((e) => String(e.id) === String(media.id));
  const entries = [...list.entries];
  if (!saved) {
    if (at < 0) return;
    entries.splice(at, 1);
  } else {
    const base: TrackerListRow =
      at >= 0
        ? entries[at]
        : {
            ...media,
            status: saved.status,
            progress: 0,
            mediaStatus: media.status,
            mediaVolumes: media.volumes,
            updatedAt: 0,
            lists: [],
          };
    const row = {
      ...base,
      status: saved.status,
      progress: saved.progress,
      volumes: saved.volumes,
      updatedAt: Math.floor(Date.now() / 1000),
    };
    if (at >= 0) entries[at] = row;
    else entries.push(row);
  }
  const next = { ...list, entries };
  store(id, "list", next);
  patchState(id, { list: next });
}

/** Saves one edit of a series' entry: counts whole and not negative, the score within 0..100, and a series not
 *  on the list yet added as Reading unless the edit names a status. */
export async function saveTrackerEntry(
  id: TrackerId,
  series: TrackedSeries,
  media: TrackerMedia,
  entry: TrackerEntry | null,
  patch: EntryChange,
): Promise<TrackerEntry> {
  const change: EntryChange = { ...patch };
  if (change.progress !== undefined) change.progress = whole(change.progress);
  if (change.volumes !== undefined) change.volumes = whole(change.volumes);
  if (change.score !== undefined) change.score = Math.min(100, whole(Math.round(Number(change.score))));
  if (!entry && !change.status) change.status = "reading";
  const saved = await adapter(id)!.save(media.id, change, entry);
  putListRow(id, media, saved);
  const key = seriesKey(series);
  if (key) {
    const sent = sentOf(id);
    sent[key] = sentRecord(media.id, { progress: saved.progress, status: saved.status }, saved);
    store(id, "sent", sent);
    changed();
  }
  return saved;
}

export async function removeTrackerEntry(
  id: TrackerId,
  series: TrackedSeries,
  media: TrackerMedia,
  entry: TrackerEntry | null,
): Promise<void> {
  await adapter(id)!.remove(media.id, entry);
  putListRow(id, media, null);
  const sent = sentOf(id);
  delete sent[seriesKey(series)];
  store(id, "sent", sent);
  changed();
}
