// Each plugin's releases, newest first, and which of them the user has not seen yet.
import { readJson, writeJson } from "../store/storage";
import { changed, onboardingDone } from "./markers";
import { isNewerVersion } from "../updates/version";
import { PLUGINS_SEEN_KEY } from "../store/keys";
export { PLUGINS_SEEN_KEY };

export interface Release {
  version: string;
  new: string[];
  improved?: string[];
}

export type PluginId = "tracking" | "music" | "narrator" | "translate" | "learn" | "readtogether";

export const CHANGELOGS: Readonly<Record<PluginId, Release[]>> = {
  tracking: [
    { version: "0.1.0", new: ["Keep AniList, MyAnimeList and other reading lists in step with what you read."] },
  ],
  music: [{ version: "0.1.0", new: ["Play music from your own folders or online videos while you read."] }],
  narrator: [
    {
      version: "1.1.0",
      new: ["Choose a local voice package for natural-sounding narration without a connection."],
      improved: ["Narration follows the panel order of right-to-left pages."],
    },
    { version: "1.0.0", new: ["Have pages read aloud with your system's voices."] },
  ],
  translate: [
    {
      version: "1.2.0",
      new: ["Translate whole volumes in the background and read them later."],
      improved: ["Translation history keeps what you already translated."],
    },
    { version: "1.1.0", new: ["Offline translation models that run on this device."] },
    { version: "1.0.0", new: ["Translate the text on manga pages in the reader."] },
  ],
  learn: [{ version: "0.1.0", new: ["Learn the words of the pages you read, with saved cards to review."] }],
  readtogether: [
    { version: "0.2.0", new: ["Follow the host's page automatically in a shared room."] },
    { version: "0.1.0", new: ["Read together with friends in a room that turns pages for everyone."] },
  ],
};

/** The first release's version, "0.0.0" for a plugin without releases. */
export const currentVersion = (plugin: PluginId) => CHANGELOGS[plugin][0]?.version ?? "0.0.0";

const isNewer = isNewerVersion;

/** The seen versions; the first read applies the first-start rule and stores the result. */
function seenVersions(): Record<string, string> {
  const v = readJson(PLUGINS_SEEN_KEY);
  const readable = !!v && typeof v === "object" && !Array.isArray(v);
  if (readable) {
    const out: Record<string, string> = {};
    for (const [k, ver] of Object.entries(v)) if (typeof ver === "string") out[k] = ver;
    return out;
  }
  const start: Record<string, string> = onboardingDone() ? { narrator: "1.1.0", translate: "1.1.0" } : {};
  for (const p of Object.keys(CHANGELOGS) as PluginId[]) start[p] ??= currentVersion(p);
  writeJson(PLUGINS_SEEN_KEY, start);
  return start;
}

export function unseenReleases(plugin: PluginId): Release[] {
  const seen = seenVersions()[plugin] ?? currentVersion(plugin);
  return CHANGELOGS[plugin].filter((r) => isNewer(r.version, seen));
}

const isRelease = (r: unknown): r is Release =>
  !!r && typeof r === "object" && typeof (r as Release).version === "string" && Array.isArray((r as Release).new);

/** Releases the news feed lists for the plugin that are newer than the version this build ships. */
export function remoteReleases(plugin: PluginId, listed: unknown): Release[] {
  if (!Array.isArray(listed)) return [];
  return listed.filter(isRelease).filter((r) => isNewer(r.version, currentVersion(plugin)));
}

export function markPluginSeen(plugin: PluginId): void {
  writeJson(PLUGINS_SEEN_KEY, { ...seenVersions(), [plugin]: currentVersion(plugin) });
  changed();
}

/** `feed`: the news feed's releases per plugin id, when there is a feed. */
export function anyPluginNews(feed?: Partial<Record<PluginId, unknown>>): boolean {
  return (Object.keys(CHANGELOGS) as PluginId[]).some(
    (p) => unseenReleases(p).length > 0 || remoteReleases(p, feed?.[p]).length > 0,
  );
}
