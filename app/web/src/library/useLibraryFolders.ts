// The library hook: the user's folders, the scan status, the folder actions and the automatic rescans.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { chooseFolder as chooseFolderDialog, folderExists, libraryBytes, watchLibrary } from "../api/library";
import type { AskConfirm } from "../controls/confirm";
import { isDesktop } from "../transport/desktop";
import { listenWhileAlive } from "../transport/events";
import { errorText } from "../transport/errors";
import { baseName, hasJobs, whenIdle } from "../jobs/jobQueue";
import type { ToastKind } from "../controls/toasts";
import { reconnectRoot as reconnect, startRootChecks } from "./networkRoots";
import { refreshRootInfo as refreshRootTable, rootInfoTable } from "./rootInfo";
import { addRoot, getRoots, isUnderRoot, removeRoot, setDownloadRoot, setIncludeList, setRemote } from "./roots";
import { isLibraryScanRunning, lastScanStopped, rescanSeries, scanLibrary, stopLibraryScan } from "./scanDriver";
import { STOPPING, scanStatusText } from "./scanStatus";
import { overlayKeepingIdentity } from "./series";
import type { LibrarySeries, RemoteRecord, RootInfoTable, ScanProgress } from "./types";

export const RESCAN_QUIET_MS = 500;

export interface LibraryFoldersInput {
  setSource: (list: LibrarySeries[] | ((old: LibrarySeries[]) => LibrarySeries[])) => void;
  setSeriesVolumes: (
    map: Record<string, unknown> | ((old: Record<string, unknown>) => Record<string, unknown>),
  ) => void;
  setView: (id: string) => void;
  askConfirm: AskConfirm;
  toast: (message: string, kind?: ToastKind) => void;
  /** Drops cached entries whose key begins with the given prefix (a series path followed by "::"). */
  dropSeriesCache?: (prefix: string) => void;
}

export interface LibraryFolders {
  roots: string[];
  setRoots: (roots: string[]) => void;
  selectedRoot: string | null;
  setSelectedRoot: (root: string | null) => void;
  libBytesByRoot: Record<string, number>;
  refreshLibBytes: (root: string) => Promise<void>;
  rootInfo: RootInfoTable;
  refreshRootInfo: (roots?: string[]) => Promise<RootInfoTable>;
  chooseFolder: () => Promise<boolean>;
  /** Connects an offline network root again with its saved remote record. */
  reconnectRoot: (root: string) => Promise<void>;
  scanning: boolean;
  setScanning: (on: boolean) => void;
  scanStatus: string;
  setScanStatus: (text: string) => void;
  onScanProgress: (p?: ScanProgress | null) => void;
  /** Adds and scans a library folder; true when it is a library at the end. The Library view shows it
   *  unless `stay` keeps the current view, for a page that goes on with the folder. */
  addLibraryFolder: (
    path: string,
    remote?: RemoteRecord | null,
    include?: string[] | null,
    options?: { stay?: boolean },
  ) => Promise<boolean>;
  removeLibraryFolder: (path: string) => Promise<void>;
  chooseDownloadFolder: () => Promise<void>;
  setLibrarySeries: (root: string, names: string[] | null) => Promise<void>;
  stopScan: () => void;
  /** The rescan the watcher and the root checks trigger; never overlaps itself or a job. */
  autoRescan: () => void;
  /** The series view's re-scan action. */
  rescanOne: (series: Pick<LibrarySeries, "path">, options?: { quiet?: boolean }) => Promise<void>;
}

export function useLibraryFolders(input: LibraryFoldersInput): LibraryFolders {
  const ref = useRef(input);
  ref.current = input;
  const [roots, setRoots] = useState<string[]>(getRoots);
  const [selectedRoot, setSelectedRoot] = useState<string | null>(null);
  const [libBytesByRoot, setLibBytes] = useState<Record<string, number>>({});
  const [rootInfo, setRootInfo] = useState<RootInfoTable>(rootInfoTable);
  const [scanning, setScanning] = useState(false);
  const [scanStatus, setScanStatus] = useState("");
  const rescanRunning = useRef(false);
  const waitingForJobs = useRef(false);
  const alive = useRef(true);

  const onScanProgress = useCallback((p?: ScanProgress | null) => setScanStatus(scanStatusText(p)), []);

  const refreshRootInfo = useCallback(async (list: string[] = getRoots()) => {
    const fresh = await refreshRootTable(list);
    if (alive.current) setRootInfo({ ...rootInfoTable() });
    return fresh;
  }, []);

  const refreshLibBytes = useCallback(async (root: string) => {
    if (!root || rootInfoTable()[root]?.network) return;
    try {
      const bytes = await libraryBytes(root);
      if (alive.current) setLibBytes((m) => ({ ...m, [root]: bytes }));
    } catch {
      /* the old value stays */
    }
  }, []);

  /** Runs a folder action's scan with the busy state and the status cleared at its end. */
  const busy = useCallback(async <T>(work: () => Promise<T>): Promise<T> => {
    setScanning(true);
    try {
      return await work();
    } finally {
      setScanning(false);
      setScanStatus("");
    }
  }, []);

  const dropFolder = useCallback(
    async (path: string) => {
      const remaining = removeRoot(path);
      const list = await scanLibrary(remaining, onScanProgress);
      ref.current.setSource(list);
      setRoots(remaining);
      setSelectedRoot((sel) => (sel === path ? null : sel));
    },
    [onScanProgress],
  );

  const addLibraryFolder = useCallback(
    async (
      path: string,
      remote: RemoteRecord | null = null,
      include: string[] | null = null,
      options: { stay?: boolean } = {},
    ) => {
      if (!path) return false;
      // A path typed into the chooser need not exist: it is no library.
      if (!(await folderExists(path))) {
        ref.current.toast(`Folder not found: ${path}`, "error");
        return false;
      }
      let kept = true;
      await busy(async () => {
        if (remote) setRemote(path, remote);
        setIncludeList(path, include);
        const next = addRoot(path);
        setRoots(next);
        if (!options.stay) ref.current.setView("library");
        const list = await scanLibrary(next, onScanProgress, { onPartial: ref.current.setSource });
        ref.current.setSource(list);
        if (lastScanStopped()) {
          const count = list.filter((s) => s.rootPath === path).length;
          const answer = await ref.current.askConfirm({
            title: "Scan stopped",
            body: `${count} series from ${baseName(path)} made it in before you stopped. Keep the library? The rest comes in on the next scan — or choose its series from the sidebar to bring in only some.`,
            detail: path,
            okLabel: "Keep it",
            cancelLabel: "Remove library",
          });
          if (answer !== true) {
            await dropFolder(path);
            kept = false;
          }
        }
      });
      return kept;
    },
    [busy, dropFolder, onScanProgress],
  );

  const removeLibraryFolder = useCallback(
    async (path: string) => {
      if (!path) return;
      const answer = await ref.current.askConfirm({
        title: "Remove library",
        body: "This removes the folder from Pagelin only — your files stay on disk, and you can add it again anytime.",
        detail: path,
        okLabel: "Remove",
        cancelLabel: "Cancel",
        danger: true,
      });
      if (answer !== true) return;
      await busy(() => dropFolder(path));
    },
    [busy, dropFolder],
  );

  const chooseDownloadFolder = useCallback(async () => {
    const path = await chooseFolderDialog();
    if (!path) return;
    await busy(async () => {
      const next = addRoot(path);
      setDownloadRoot(path);
      const list = await scanLibrary(next, onScanProgress, { onPartial: ref.current.setSource });
      ref.current.setSource(list);
      setRoots(next);
      ref.current.toast("New downloads will be saved to this folder.", "success");
    });
  }, [busy, onScanProgress]);

  const setLibrarySeries = useCallback(
    async (root: string, names: string[] | null) => {
      setIncludeList(root, names);
      await busy(async () => {
        const list = await scanLibrary(getRoots(), onScanProgress, { onPartial: ref.current.setSource });
        ref.current.setSource(list);
      });
    },
    [busy, onScanProgress],
  );

  const chooseFolder = useCallback(async () => {
    const path = await chooseFolderDialog();
    if (!path) return false;
    return addLibraryFolder(path);
  }, [addLibraryFolder]);

  const stopScan = useCallback(() => {
    if (!isLibraryScanRunning()) return;
    stopLibraryScan();
    setScanStatus(STOPPING);
  }, []);

  const autoRescan = useCallback(() => {
    const saved = getRoots();
    if (!isDesktop || saved.length === 0 || rescanRunning.current || !alive.current) return;
    if (hasJobs()) {
      if (waitingForJobs.current) return;
      waitingForJobs.current = true;
      whenIdle(() => {
        waitingForJobs.current = false;
        autoRescan();
      });
      return;
    }
    rescanRunning.current = true;
    scanLibrary(saved)
      .then((list) => {
        if (!alive.current) return;
        ref.current.setSource(list);
        ref.current.setSeriesVolumes({});
      })
      .catch(() => {})
      .finally(() => {
        rescanRunning.current = false;
      });
  }, []);

  const rescanOne = useCallback(
    async (series: Pick<LibrarySeries, "path">, { quiet = false } = {}) => {
      const { toast, setSource, setSeriesVolumes, dropSeriesCache } = ref.current;
      const path = series.path;
      if (!isDesktop || !path) {
        toast("Re-scan needs the desktop app with this series on disk.", "info");
        return;
      }
      setScanning(true);
      try {
        const fresh = await rescanSeries(path);
        if (fresh) {
          setSource((list) => list.map((s) => (s.path === path ? overlayKeepingIdentity(s, fresh) : s)));
          setSeriesVolumes((m) => {
            const next = { ...m };
            delete next[path];
            return next;
          });
          dropSeriesCache?.(`${path}::`);
          if (!quiet) toast("Series re-scanned.", "success");
        } else {
          toast("No chapters found in this folder.", "info");
        }
        const root = getRoots().find((r) => isUnderRoot(path, r));
        if (root) void refreshLibBytes(root);
      } catch (e) {
        toast(errorText(e), "error");
      } finally {
        setScanning(false);
      }
    },
    [refreshLibBytes],
  );

  const reconnectRoot = useCallback(
    (root: string) =>
      reconnect(root, {
        refreshRootInfo,
        table: rootInfoTable,
        roots: getRoots,
        watch: watchLibrary,
        autoRescan,
        toast: (m, k) => ref.current.toast(m, k),
      }),
    [refreshRootInfo, autoRescan],
  );

  // Network and offline roots are looked at again now and then, for as long as the list of roots holds.
  useEffect(() => {
    if (!isDesktop) return;
    return startRootChecks({
      roots,
      refreshRootInfo,
      table: rootInfoTable,
      refreshLibBytes,
      watch: watchLibrary,
      autoRescan,
    });
  }, [roots, refreshRootInfo, refreshLibBytes, autoRescan]);

  // The watcher follows the roots; a burst of changes on disk rescans once, 500 ms after the last one.
  useEffect(() => {
    if (isDesktop) watchLibrary(roots);
  }, [roots]);

  useEffect(() => {
    alive.current = true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const stop = listenWhileAlive<null>("library:changed", () => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        autoRescan();
      }, RESCAN_QUIET_MS);
    });
    return () => {
      alive.current = false;
      stop();
      if (timer) clearTimeout(timer);
    };
  }, [autoRescan]);

  return useMemo(
    () => ({
      roots,
      setRoots,
      selectedRoot,
      setSelectedRoot,
      libBytesByRoot,
      refreshLibBytes,
      rootInfo,
      refreshRootInfo,
      chooseFolder,
      reconnectRoot,
      scanning,
      setScanning,
      scanStatus,
      setScanStatus,
      onScanProgress,
      addLibraryFolder,
      removeLibraryFolder,
      chooseDownloadFolder,
      setLibrarySeries,
      stopScan,
      autoRescan,
      rescanOne,
    }),
    [
      roots,
      selectedRoot,
      libBytesByRoot,
      refreshLibBytes,
      rootInfo,
      refreshRootInfo,
      chooseFolder,
      reconnectRoot,
      scanning,
      scanStatus,
      onScanProgress,
      addLibraryFolder,
      removeLibraryFolder,
      chooseDownloadFolder,
      setLibrarySeries,
      stopScan,
      autoRescan,
      rescanOne,
    ],
  );
}
