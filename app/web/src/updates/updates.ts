// The update flow's calls: check, install with progress, restart, and the sentences that end a dialog.
import { restartApp } from "../api/shell";
import { isDesktop } from "../transport/desktop";
import { errorText } from "../transport/errors";
import { checkUpdate, downloadAndInstall, type DownloadEvent, type UpdateInfo } from "../api/updater";

export type { UpdateInfo };

export type CheckResult =
  | { status: "preview" }
  | { status: "available"; update: UpdateInfo }
  | { status: "current" }
  | { status: "error"; message: string };

export type InstallResult = { status: "installed" } | { status: "error"; message: string };

export type DialogOutcome = "installed" | "failed" | "later";

export async function checkForUpdate(): Promise<CheckResult> {
  if (!isDesktop) return { status: "preview" };
  try {
    const update = await checkUpdate();
    return update ? { status: "available", update } : { status: "current" };
  } catch (e) {
    return { status: "error", message: errorText(e) };
  }
}

export async function installUpdate(
  update: UpdateInfo | null,
  onProgress: (e: DownloadEvent) => void,
): Promise<InstallResult> {
  if (!update) return { status: "error", message: "No update is ready to install." };
  try {
    await downloadAndInstall(update.rid, onProgress);
    return { status: "installed" };
  } catch (e) {
    return { status: "error", message: errorText(e) };
  }
}

export async function restartToUpdate(): Promise<void> {
  if (isDesktop) await restartApp();
}

export function outcomeSentence(outcome: DialogOutcome, version: string): string {
  if (outcome === "installed") return `Pagelin ${version} is installed — it opens the next time you launch Pagelin.`;
  if (outcome === "failed") return `Pagelin ${version} didn't install. Try again from the banner or here.`;
  return `Pagelin ${version} is ready — install it anytime from the banner or Settings.`;
}
