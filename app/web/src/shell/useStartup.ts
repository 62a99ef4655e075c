// The window's start-up actions, each independent of the others; answers the program's version.
import { useEffect, useState } from "react";
import { appVersion, setCloseToTray } from "../api/shell";
import { pushThumbLimit } from "../api/pages";
import { installGlobalTooltips } from "../controls/globalTooltips";
import { readFlag } from "../store/storage";
import { CLOSE_TO_TRAY_KEY, START_MINIMIZED_KEY } from "../store/keys";
import { isDesktop } from "../transport/desktop";
import { windowAction } from "./titlebar/TitleBar";

export const DEFAULT_VERSION = __PAGELIN_VERSION__;

export function useStartup(): string {
  const [version, setVersion] = useState(DEFAULT_VERSION);
  useEffect(() => {
    pushThumbLimit();
    if (isDesktop) {
      appVersion()
        .then((v) => typeof v === "string" && v && setVersion(v))
        .catch(() => {});
      setCloseToTray(readFlag(CLOSE_TO_TRAY_KEY, true));
      if (readFlag(START_MINIMIZED_KEY, false)) windowAction("minimize");
    }
    if (!navigator.webdriver) return installGlobalTooltips();
  }, []);
  return version;
}
