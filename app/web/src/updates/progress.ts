// Download progress of an update and the line the dialog shows for it.
import type { DownloadEvent } from "../shell/modules/updater";
import { formatBytes } from "../controls/format";

export interface DownloadProgress {
  downloaded: number;
  total: number | null;
  finished: boolean;
  /** Any event arrived: the transfer has begun. */
  started: boolean;
}

export const NO_PROGRESS: DownloadProgress = { downloaded: 0, total: null, finished: false, started: false };

export function applyDownloadEvent(p: DownloadProgress, e: DownloadEvent): DownloadProgress {
  switch (e.event) {
    case "Started": {
      const n = e.data?.contentLength;
      return { ...p, started: true, total: typeof n === "number" && n > 0 ? n : null };
    }
    case "Progress":
      return { ...p, started: true, downloaded: p.downloaded + (Number(e.data?.chunkLength) || 0) };
    case "Finished":
      return { ...p, started: true, finished: true, downloaded: p.total ?? p.downloaded };
  }
  return p;
}

/** The bar's rounded percentage, or null for an indeterminate bar (no total). */
export function progressPercent(p: DownloadProgress): number | null {
  if (!p.total) return null;
  return Math.min(100, Math.round((p.downloaded / p.total) * 100));
}

export function progressLine(p: DownloadProgress, windows = false): string {
  if (p.finished) return windows ? "Closing to install…" : "Installing…";
  if (p.downloaded > 0) {
    const done = formatBytes(p.downloaded);
    return p.total ? `${done} of ${formatBytes(p.total)}` : done;
  }
  return "Connecting…";
}
