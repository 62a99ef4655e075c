// The shell's updater: look for a newer release, then download and install it with progress.
import { loadShellModule } from "../transport/bridge";
import type { DownloadEvent, UpdateInfo } from "../transport/modules/updater";

export type { DownloadEvent, UpdateInfo };

export const checkUpdate = async (): Promise<UpdateInfo | null> => (await loadShellModule("updater")).check();

export const downloadAndInstall = async (rid: number, onProgress: (e: DownloadEvent) => void): Promise<void> =>
  (await loadShellModule("updater")).downloadAndInstall(rid, onProgress);
