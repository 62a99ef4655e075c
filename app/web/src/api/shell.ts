// The shell's own commands and their fallbacks.
import { isDesktop } from "../transport/desktop";
import { loadShellModule } from "../transport/bridge";
import { call, callOr, outsideValue, send } from "../transport/command";
import { errorText } from "../transport/errors";

/** Opens a folder in the file manager; when refused, reveals the item in its folder instead. */
export async function openFolder(path: string): Promise<void> {
  if (!isDesktop) return;
  try {
    await call("open_folder", { path }, outsideValue(null));
  } catch (e) {
    console.warn("open_folder failed, revealing instead:", errorText(e));
    try {
      const opener = await loadShellModule("opener");
      await opener.revealItemInDir(path);
    } catch (e2) {
      console.warn("reveal folder failed:", errorText(e2));
    }
  }
}

/** Restarts the program (after an installed update); the promise may never settle. */
export const restartApp = () => call<null>("restart_app", undefined, outsideValue(null));

export const setCloseToTray = (enabled: boolean) => send("set_close_to_tray", { enabled });

/** Whether a tray host shows the program's icon now; false outside the window or when the command fails. */
export const trayShown = (): Promise<boolean> =>
  callOr<unknown>("tray_shown", undefined, false).then((v) => v === true);

/** Logical processors; 1 outside the shell or when the command fails. */
export async function cpuCount(): Promise<number> {
  const n = await callOr<unknown>("cpu_count", undefined, 1);
  return typeof n === "number" && Number.isInteger(n) && n >= 1 ? n : 1;
}

/** Opens a web address in the user's browser. */
export const openUrl = (url: string): Promise<void> => loadShellModule("opener").then((o) => o.openUrl(url));

/** The program's version as the shell reports it. */
export const appVersion = (): Promise<string> => loadShellModule("app").then((a) => a.getVersion());

export const isAutostartEnabled = (): Promise<boolean> => loadShellModule("autostart").then((a) => a.isEnabled());

/** Turns launching at login on or off and answers whether it is on now. */
export async function setAutostartEnabled(on: boolean): Promise<boolean> {
  const a = await loadShellModule("autostart");
  await (on ? a.enable() : a.disable());
  return a.isEnabled();
}

export const setKeepAwake = (on: boolean) => send("set_keep_awake", { on });
