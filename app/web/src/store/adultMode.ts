// The user's one adult-content setting, chosen in Discover and read wherever adult entries could be listed:
// "hide" leaves them out, "blur" covers their covers, "show" shows them as they are.
import { DISCOVER_KEYS } from "./keys";
import { readText, writeText } from "./storage";

export type AdultMode = "show" | "blur" | "hide";

export function readAdultMode(): AdultMode {
  const v = readText(DISCOVER_KEYS.nsfw);
  if (v === "show" || v === "blur" || v === "hide") return v;
  if (v === null && readText(DISCOVER_KEYS.blurNsfw) === "0") return "show";
  return "blur";
}
export const writeAdultMode = (v: AdultMode) => writeText(DISCOVER_KEYS.nsfw, v);
