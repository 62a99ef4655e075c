// The shell's own commands and their fallbacks.
import { isDesktop, loadShellModule } from "../shell/bridge";
import { call, callOr, outsideValue, send } from "../shell/command";
import { errorText } from "../shell/errors";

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

/** Logical processors; 1 outside the shell or when the command fails. */
export async function cpuCount(): Promise<number> {
  const n = await callOr<unknown>("cpu_count", undefined, 1);
  return typeof n === "number" && Number.isInteger(n) && n >= 1 ? n : 1;
}

export const setKeepAwake = (on: boolean) => send("set_keep_awake", { on });
