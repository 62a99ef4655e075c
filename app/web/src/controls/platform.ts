// Which keyboard modifier the texts name, decided once when the front end loads.
import { readText } from "../store/storage";
import { PLATFORM_KEY } from "../store/keys";

export type Platform = "mac" | "windows" | "linux";

export function detectPlatform(stored: string | null, agent: string): Platform {
  if (stored === "mac" || stored === "windows" || stored === "linux") return stored;
  if (/Mac|iPhone|iPad/.test(agent)) return "mac";
  if (/Linux|X11/.test(agent) && !/Android/.test(agent)) return "linux";
  return "windows";
}

export const platform: Platform = detectPlatform(
  readText(PLATFORM_KEY),
  typeof navigator === "undefined" ? "" : `${navigator.userAgent} ${navigator.platform ?? ""}`,
);

export const isMac = platform === "mac";
/** "⌘" or "Ctrl+" prefixes of shortcut texts. */
export const modKey = isMac ? "⌘" : "Ctrl+";
export const modKeyWord = isMac ? "Cmd+" : "Ctrl+";
