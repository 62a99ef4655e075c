// The window plugin's commands as the frame and the reader use them; callers check the desktop flag first.
import { loadShellModule } from "../transport/bridge";

export type WindowAction = "minimize" | "toggleMaximize" | "close";

export const runWindowAction = (action: WindowAction): Promise<void> =>
  loadShellModule("window").then((w) => w[action]());

export const isWindowFullscreen = (): Promise<boolean> => loadShellModule("window").then((w) => w.isFullscreen());

export const setWindowFullscreen = (on: boolean): Promise<void> =>
  loadShellModule("window").then((w) => w.setFullscreen(on));

export const isWindowVisible = (): Promise<boolean> => loadShellModule("window").then((w) => w.isVisible());
