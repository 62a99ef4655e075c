// Keeps the library list in step with the disk: one scan at a time with one coalesced request behind it,
// summarising only folders whose stamp changed, first shallow, then in full where chapters are pending.
import {
  libraryScanBegin,
  libraryScanStop,
  scanLibraryStat,
  scanSeries,
  scanSeriesPaths,
  scanSeriesPathsShallow,
} from "../api/library";
import { isDesktop } from "../transport/desktop";
import { listenNow } from "../transport/events";
import { baseName } from "../jobs/jobQueue";
import { readJson, writeJson } from "../store/storage";
import { loadLibraryCache, saveLibraryCache } from "./cache";
import { applyProgress } from "./progress";
import { refreshRootInfo, rootInfoTable } from "./rootInfo";
import { getIncludeList, getRoots, isUnderRoot, saveRoots } from "./roots";
import { mapSummary, overlayKeepingIdentity } from "./series";
import type { FolderStamp, LibrarySeries, ScanBatch, ScanProgress, SeriesSummary } from "./types";
import { EMPTY_STAMPS_KEY } from "../store/keys";
import { moduleState } from "../store/moduleState";

export interface ScanOptions {
  /** Summarise every folder again, ignoring stamps. */
  force?: boolean;
  /** Told the whole current list whenever partial results arrive. */
  onPartial?: (list: LibrarySeries[]) => void;
}

export type ScanProgressCallback = (p: ScanProgress) => void;

interface ScanArgs {
  roots: string[];
  progress?: ScanProgressCallback;
  options: ScanOptions;
}

interface QueuedScan {
  args: ScanArgs;
  dropped: boolean;
  promise: Promise<LibrarySeries[]>;
}

const PARTIAL_EVERY_MS = 400;
const PARTIAL_SAVE_EVERY_MS = 3000;

let running!: Promise<LibrarySeries[]> | null;
let queued!: QueuedScan | null;
let stopRequested!: boolean;
let lastStopped!: boolean;
moduleState(() => {
  running = null;
  queued = null;
  stopRequested = false;
  lastStopped = false;
});

export const isLibraryScanRunning = (): boolean => running !== null;
export const lastScanStopped = (): boolean => lastStopped;

export function scanLibrary(
  roots: string[] = getRoots(),
  progress?: ScanProgressCallback,
  options: ScanOptions = {},
): Promise<LibrarySeries[]> {
  const args: ScanArgs = { roots, progress, options };
  if (!running) return start(args);
  if (queued) {
    queued.args = { ...args, options: { ...options, force: !!(queued.args.options.force || options.force) } };
    return queued.promise;
  }
  const ahead = running;
  const q: QueuedScan = { args, dropped: false, promise: Promise.resolve([]) };
  q.promise = ahead
    .catch(() => null)
    .then(async (result) => {
      if (queued === q) queued = null;
      if (q.dropped) return result ?? (await loadLibraryCache().catch(() => null)) ?? [];
      return scanLibrary(q.args.roots, q.args.progress, q.args.options);
    });
  queued = q;
  return q.promise;
}

function start(args: ScanArgs): Promise<LibrarySeries[]> {
  const p = begin(args);
  running = p;
  const clear = () => {
    if (running === p) running = null;
  };
  p.then(clear, clear);
  return p;
}

async function begin({ roots, progress, options }: ScanArgs): Promise<LibrarySeries[]> {
  if (!isDesktop) return [];
  stopRequested = false;
  lastStopped = false;
  await libraryScanBegin().catch(() => {});
  try {
    return await incrementalScan(
      roots.filter((r) => r !== ""),
      progress,
      options,
    );
  } finally {
    lastStopped = stopRequested;
    stopRequested = false;
  }
}

export function stopLibraryScan(): void {
  if (!running) return;
  stopRequested = true;
  if (queued) queued.dropped = true;
  libraryScanStop().catch(() => {});
}

/** The folders of a root with their stamps, or null when the root cannot be listed. */
export async function statLibraryRoot(root: string, only: string[] | null): Promise<FolderStamp[] | null> {
  if (!isDesktop) return null;
  try {
    const listing = await scanLibraryStat(root, only);
    return Array.isArray(listing) ? listing : null;
  } catch {
    return null;
  }
}

type StampMap = Record<string, { mtime: number; entries: number }>;

function readEmptyStamps(): StampMap {
  const v = readJson(EMPTY_STAMPS_KEY);
  return v && typeof v === "object" && !Array.isArray(v) ? (v as StampMap) : {};
}

async function incrementalScan(
  roots: string[],
  progress: ScanProgressCallback | undefined,
  { force = false, onPartial }: ScanOptions,
): Promise<LibrarySeries[]> {
  const cache = (await loadLibraryCache()) ?? [];
  const byPath = new Map<string, LibrarySeries>();
  for (const s of cache) if (s.path) byPath.set(s.path, s);
  const stamps = force ? {} : readEmptyStamps();
  await refreshRootInfo(roots);
  const info = rootInfoTable();
  const isWebdav = (root: string) => info[root]?.fs === "webdav";

  const result = new Map<string, LibrarySeries>();
  const work: { root: string; paths: string[] }[] = [];
  const listed = new Map<string, FolderStamp>();

  const keepCached = (root: string, offline: boolean | null) => {
    const include = getIncludeList(root);
    for (const s of cache) {
      if (!s.path || result.has(s.path)) continue;
      if (s.rootPath !== root && !isUnderRoot(s.path, root)) continue;
      if (include && !include.includes(baseName(s.path))) continue;
      result.set(s.path, offline === null ? { ...s, rootPath: root } : { ...s, rootPath: root, offline });
    }
  };

  for (const root of roots) {
    if (stopRequested) break;
    const listing = info[root]?.online === false ? null : await statLibraryRoot(root, getIncludeList(root));
    if (!listing) {
      keepCached(root, true);
      continue;
    }
    const paths: string[] = [];
    for (const st of listing) {
      // The first root that lists a folder owns it, also when it is new and not summarised yet.
      if (listed.has(st.path)) continue;
      listed.set(st.path, st);
      const earlier = result.get(st.path);
      if (earlier && !earlier.offline) continue;
      const cached = byPath.get(st.path);
      if (cached) result.set(st.path, { ...cached, rootPath: root, offline: false });
      const known = cached ?? stamps[st.path];
      const unchanged =
        !force &&
        !!known &&
        typeof known.mtime === "number" &&
        known.mtime === st.mtime &&
        known.entries === st.entries;
      if (!unchanged) {
        paths.push(st.path);
        delete stamps[st.path];
      }
    }
    if (paths.length) work.push({ root, paths });
  }
  if (stopRequested) for (const root of roots) keepCached(root, null);

  const used = new Set([...result.values()].map((s) => s.id));
  const merge = (root: string, summaries: SeriesSummary[]) => {
    for (const summary of summaries) {
      const fresh = mapSummary(summary);
      const old = (fresh.path && (result.get(fresh.path) ?? byPath.get(fresh.path))) || null;
      let rec: LibrarySeries;
      if (old) rec = { ...overlayKeepingIdentity(old, fresh), rootPath: root, offline: false };
      else {
        let id = fresh.id;
        for (let n = 2; used.has(id); n++) id = `${fresh.id}-${n}`;
        rec = { ...fresh, id, rootPath: root, offline: false };
      }
      used.add(rec.id);
      result.set(rec.path ?? rec.id, rec);
    }
  };

  const collator = new Intl.Collator();
  const position = (s: LibrarySeries) => Math.max(0, roots.indexOf(s.rootPath ?? ""));
  const currentList = () =>
    applyProgress(
      [...result.values()].sort(
        (a, b) => position(a) - position(b) || collator.compare(a.title.toLowerCase(), b.title.toLowerCase()),
      ),
    );
  const pendingGroups = () => {
    const groups = new Map<string, string[]>();
    for (const s of result.values()) {
      if (!s.chaptersPending || !s.path || s.offline) continue;
      const root = s.rootPath ?? roots[0];
      if (isWebdav(root)) continue;
      const g = groups.get(root);
      if (g) g.push(s.path);
      else groups.set(root, [s.path]);
    }
    return groups;
  };

  if (work.length === 0 && pendingGroups().size === 0) {
    progress?.({ done: 1, total: 1, label: "" });
    saveRoots(roots);
    const list = currentList();
    await saveLibraryCache(list);
    return list;
  }

  let lastPartial = 0;
  let lastPartialSave = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const runPartial = () => {
    timer = null;
    lastPartial = Date.now();
    const list = currentList();
    try {
      onPartial?.(list);
    } catch {
      /* the view's trouble, not the scan's */
    }
    if (Date.now() - lastPartialSave > PARTIAL_SAVE_EVERY_MS) {
      lastPartialSave = Date.now();
      void saveLibraryCache(list);
    }
  };
  const schedulePartial = () => {
    if (timer) return;
    const wait = PARTIAL_EVERY_MS - (Date.now() - lastPartial);
    if (wait <= 0) runPartial();
    else timer = setTimeout(runPartial, wait);
  };
  const cancelPartial = () => {
    if (timer) clearTimeout(timer);
    timer = null;
  };

  let phase: "find" | "chapters" = "find";
  const stops: (() => void)[] = [];
  try {
    stops.push(
      await listenNow<ScanBatch>("scan:batch", (b) => {
        if (!b || !Array.isArray(b.items)) return;
        merge(b.root, b.items);
        schedulePartial();
      }),
    );
    if (progress) stops.push(await listenNow<ScanProgress>("scan:progress", (p) => progress({ ...p, phase })));

    for (const entry of work) {
      if (stopRequested) break;
      let found: SeriesSummary[];
      try {
        found = await scanSeriesPathsShallow(entry.root, entry.paths);
      } catch {
        continue;
      }
      merge(entry.root, found);
      if (stopRequested) break;
      const back = new Set(found.map((s) => s.path));
      for (const p of entry.paths) if (!back.has(p)) result.delete(p);
    }

    if (!stopRequested) {
      for (const entry of work)
        for (const p of entry.paths) {
          const st = listed.get(p);
          if (st && !result.has(p)) stamps[p] = { mtime: st.mtime, entries: st.entries };
        }
      for (const p of Object.keys(stamps)) if (!listed.has(p)) delete stamps[p];
      writeJson(EMPTY_STAMPS_KEY, stamps);
    }

    cancelPartial();
    saveRoots(roots);
    const found = currentList();
    try {
      onPartial?.(found);
    } catch {
      /* as above */
    }
    await saveLibraryCache(found);

    phase = "chapters";
    for (const [root, paths] of pendingGroups()) {
      if (stopRequested) break;
      try {
        merge(root, await scanSeriesPaths(root, paths));
      } catch {
        continue;
      }
      schedulePartial();
    }
  } finally {
    cancelPartial();
    for (const stop of stops) stop();
  }
  const list = currentList();
  saveRoots(roots);
  await saveLibraryCache(list);
  return list;
}

/** Summarises one series folder again; null when it is no longer a series or outside the shell. */
export async function rescanSeries(path: string): Promise<LibrarySeries | null> {
  if (!isDesktop) return null;
  const summary = await scanSeries(path);
  if (!summary) return null;
  const [fresh] = applyProgress([mapSummary(summary)]);
  try {
    const cache = await loadLibraryCache();
    const i = cache ? cache.findIndex((s) => s.path === (fresh.path ?? path)) : -1;
    if (cache && i >= 0) {
      cache[i] = overlayKeepingIdentity(cache[i], fresh);
      await saveLibraryCache(cache);
    }
  } catch {
    /* the cache catches up on the next scan */
  }
  return fresh;
}
