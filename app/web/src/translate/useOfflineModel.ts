// One language pair's offline models as a control sees them: whether they are on this computer, the
// download with its progress, and the refresh every mounted control makes after an install or a removal.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  offlineMtInstall,
  offlineMtInstallStop,
  offlineMtRemove,
  offlineMtStatus,
  type InstallProgress,
} from "../api/translate";
import { isDesktop } from "../transport/desktop";
import { errorText } from "../transport/errors";
import { megabytes } from "./sizes";

/** One callback per mounted `useOfflineModel`: calling it makes that hook ask for its status again. */
export const offlineRefreshers = new Set<() => void>();

const refreshAll = () => {
  for (const refresh of [...offlineRefreshers]) refresh();
};

export interface OfflineModel {
  /** Empty until the back end answered; else "installed", "download" or "unsupported". */
  status: string;
  bytes: number;
  stored: number;
  progress: InstallProgress | null;
  error: string;
  /** Runs the install; answers the new status, or "" when it did not run or failed. */
  download: () => Promise<string>;
  /** Stops the running install; it ends with the back end's sentence as its error. */
  stop: () => void;
  /** The pair turned out not to be installed after all. */
  missing: () => void;
}

export function useOfflineModel(source: string, target: string, enabled = true): OfflineModel {
  const [status, setStatus] = useState("");
  const [bytes, setBytes] = useState(0);
  const [stored, setStored] = useState(0);
  const [progress, setProgress] = useState<InstallProgress | null>(null);
  const [error, setError] = useState("");
  const [tick, setTick] = useState(0);
  // The guard is a ref: two presses within one render both see the progress state still empty.
  const running = useRef(false);
  const bytesNow = useRef(0);
  bytesNow.current = bytes;

  useEffect(() => {
    const refresh = () => setTick((n) => n + 1);
    offlineRefreshers.add(refresh);
    return () => void offlineRefreshers.delete(refresh);
  }, []);

  useEffect(() => {
    if (!isDesktop || !enabled || !source || !target) return;
    let current = true;
    setStatus("");
    setError("");
    offlineMtStatus(source, target).then(
      (s) => {
        if (!current) return;
        setStatus(s.status);
        setBytes(s.bytes);
        setStored(s.stored);
      },
      () => current && setStatus("download"),
    );
    return () => {
      current = false;
    };
  }, [enabled, source, target, tick]);

  const download = useCallback(async () => {
    if (running.current) return "";
    running.current = true;
    setError("");
    setProgress({ phase: "download", done: 0, total: bytesNow.current });
    try {
      const s = await offlineMtInstall(source, target, setProgress);
      setStatus(s.status);
      setBytes(s.bytes);
      setStored(s.stored);
      refreshAll();
      return s.status;
    } catch (e) {
      setError(errorText(e));
      return "";
    } finally {
      running.current = false;
      setProgress(null);
    }
  }, [source, target]);

  const stop = useCallback(() => void offlineMtInstallStop().catch(() => {}), []);
  const missing = useCallback(() => setStatus("download"), []);
  return { status, bytes, stored, progress, error, download, stop, missing };
}

/** Removes every downloaded pair, then has every control ask again. A failure rejects before that. */
export async function removeAllOfflineModels(): Promise<void> {
  await offlineMtRemove();
  refreshAll();
}

/** "Downloading… 12 / 48 MB", "Installing…" after the download, "" without progress. */
export function offlineProgressLabel(p: InstallProgress | null): string {
  if (!p) return "";
  if (p.phase !== "download") return "Installing…";
  return `Downloading… ${megabytes(p.done)}${p.total ? ` / ${megabytes(p.total)}` : ""} MB`;
}

/** The bar's filled share in percent: full after the download, never past 100. */
export function progressPercent(p: InstallProgress): number {
  if (p.phase !== "download") return 100;
  if (!(p.total > 0)) return 0;
  return Math.min(100, Math.max(0, (p.done / p.total) * 100));
}
