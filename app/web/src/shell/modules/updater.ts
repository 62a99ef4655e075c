import { invoke } from "./core";
import { listen } from "./event";

export interface UpdateInfo {
  rid: number;
  version: string;
  currentVersion: string;
  date?: string;
  body?: string;
}

/** Download progress as the plugin reports it. */
export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export const check = () => invoke<UpdateInfo | null>("plugin:updater|check", {});

/** Listens first, then installs, then stops listening whatever the outcome, so no progress is lost. */
export async function downloadAndInstall(rid: number, onEvent?: (e: DownloadEvent) => void): Promise<void> {
  const stop = onEvent
    ? await listen<DownloadEvent & { rid?: number }>("updater:progress", (e) => {
        if (e.payload?.rid === rid) onEvent(e.payload);
      })
    : null;
  try {
    await invoke("plugin:updater|download_and_install", { rid });
  } finally {
    stop?.();
  }
}
