// The front end's Suwayomi layer: the stored connection, the one call path every Suwayomi command takes
// (`suwayomiCall`, which first starts an idle-stopped managed server again), the idle auto-off, and the
// wrappers with their answers outside the shell and on failure. The card, Discover, the series view and the
// download queue use these; none of them reaches the commands directly.
import {
  cancelDownloadCommand,
  installStopCommand,
  chapterPagesCommand,
  checkUpdateCommand,
  downloadSeriesCommand,
  iconDataCommand,
  idleStopCommand,
  installAndStartCommand,
  installSourceCommand,
  managedStatusCommand,
  managedStopCommand,
  mangaMetaCommand,
  NO_UPDATE_INFO,
  NOT_CONNECTED,
  NOT_INSTALLED,
  pingCommand,
  redownloadNamesCommand,
  searchAuthorCommand,
  searchCommand,
  sourcesCommand,
  uninstallCommand,
  updateCommand,
  type DownloadArgs,
  type DownloadProgress,
  type ManagedServerState,
  type PingResult,
  type RedownloadNames,
  type ServerConnection,
  type ServerUpdateInfo,
  type SetupProgress,
} from "../api/suwayomi";
import { resolveVolumeCovers as resolveCoversCommand } from "../api/pageEdit";
import { openUrl } from "../api/shell";
import { SUWAYOMI_KEYS } from "../store/keys";
import { moduleState } from "../store/moduleState";
import { readText, writeText } from "../store/storage";
import { isDesktop } from "../transport/desktop";
import { errorText } from "../transport/errors";
import { readPassword, rememberPassword, savePassword } from "./suwayomiPassword";

export type { ServerConnection } from "../api/suwayomi";

/** Where the managed server answers. */
export const SERVER_BASE_URL = "http://127.0.0.1:4567";
export const DEFAULT_AUTO_OFF_MINUTES = 30;

const trimSlashes = (s: string) => s.replace(/\/+$/, "");

// ---- the connection ---------------------------------------------------------------------------------

/** The stored connection; the password as this run knows it (read from the keyring at start). */
export function readConnection(): ServerConnection {
  return {
    url: readText(SUWAYOMI_KEYS.url) || SERVER_BASE_URL,
    username: readText(SUWAYOMI_KEYS.user) ?? "",
    password: readPassword(),
  };
}

/** Stores the fields given; the password goes to the keyring, never to local storage. */
export function saveConnection(c: Partial<ServerConnection>): Promise<void> {
  if (c.url !== undefined) writeText(SUWAYOMI_KEYS.url, c.url);
  if (c.username !== undefined) writeText(SUWAYOMI_KEYS.user, c.username);
  return c.password !== undefined ? savePassword(c.password) : Promise.resolve();
}

/** An address of the server for images and links: the path joined to the connection's address. The user
 *  name and password never go into it (the page and its logs would show them); images that need them come
 *  through the icon data wrapper. */
export function serverUrl(path: string, c: ServerConnection = readConnection()): string {
  if (!path) return "";
  if (/^https?:\/\//i.test(path)) return path;
  return `${trimSlashes(c.url || SERVER_BASE_URL)}${path.startsWith("/") ? "" : "/"}${path}`;
}

export const seriesPageUrl = (id: number, c: ServerConnection = readConnection()) =>
  `${trimSlashes(c.url || SERVER_BASE_URL)}/manga/${Number(id)}`;

export function joinUrl(base: string, path: string): string {
  const p = path.trim();
  if (!p) return "";
  if (/^https?:\/\//i.test(p)) return p;
  if (!base.trim()) return "";
  return `${trimSlashes(base.trim())}${p.startsWith("/") ? "" : "/"}${p}`;
}

/** In the system browser, or a new window of the web view when the opener fails. */
export async function openExternally(url: string): Promise<void> {
  try {
    await openUrl(url);
  } catch {
    window.open(url, "_blank", "noopener");
  }
}

export function isManagedUrl(c: ServerConnection = readConnection()): boolean {
  return trimSlashes(c.url || SERVER_BASE_URL).replace("//localhost:", "//127.0.0.1:") === SERVER_BASE_URL;
}

/** Minutes without calls after which the managed server is stopped; 0 never. */
export function readAutoOffMinutes(): number {
  const v = readText(SUWAYOMI_KEYS.autoOffMinutes);
  if (v === null) return DEFAULT_AUTO_OFF_MINUTES;
  const n = Number(v);
  return v.trim() !== "" && Number.isFinite(n) && n >= 0 ? n : 0;
}

export const writeAutoOffMinutes = (minutes: number) =>
  writeText(SUWAYOMI_KEYS.autoOffMinutes, String(Number.isFinite(minutes) && minutes > 0 ? minutes : 0));

/** "30 minutes", "1 hour", "1.5 hours": a span of the idle auto-off as the notices say it. */
export function minutesText(minutes: number): string {
  if (minutes < 60) return `${minutes} minutes`;
  if (minutes === 60) return "1 hour";
  return `${minutes / 60} hours`;
}

// ---- the call path, the wake and the idle auto-off --------------------------------------------------

type WakeListener = (starting: boolean, ok?: boolean) => void;

let state: {
  lastActivity: number;
  inFlight: number;
  idleStopped: boolean;
  wake: Promise<void> | null;
  listeners: Set<WakeListener>;
};
moduleState(() => {
  state = { lastActivity: Date.now(), inFlight: 0, idleStopped: false, wake: null, listeners: new Set() };
});

const tell = (starting: boolean, ok?: boolean) => {
  for (const l of [...state.listeners]) {
    try {
      if (ok === undefined) l(starting);
      else l(starting, ok);
    } catch {
      /* a listener's failure stays its own */
    }
  }
};

function startWake(): Promise<void> {
  state.wake ??= (async () => {
    tell(true);
    try {
      await installAndStartCommand();
      state.idleStopped = false;
      tell(false, true);
    } catch (e) {
      tell(false, false);
      throw e;
    }
  })().finally(() => {
    state.wake = null;
  });
  return state.wake;
}

/** Runs a Suwayomi command call: an idle-stopped managed server is started first (one start for every caller
 *  waiting), and the call counts as activity. A call that must not wake (polling) runs as it is. */
export async function suwayomiCall<T>(c: ServerConnection, run: () => Promise<T>, wake = true): Promise<T> {
  if (state.idleStopped && !wake) return run();
  if (state.idleStopped && isManagedUrl(c)) await startWake().catch(() => {});
  state.inFlight++;
  try {
    return await run();
  } finally {
    state.inFlight--;
    state.lastActivity = Date.now();
  }
}

export const markSuwayomiActivity = () => void (state.lastActivity = Date.now());
export const idleTime = () => (state.inFlight > 0 ? 0 : Date.now() - state.lastActivity);
export const isIdleStopped = () => state.idleStopped;

export function onWake(listener: WakeListener): () => void {
  state.listeners.add(listener);
  return () => void state.listeners.delete(listener);
}

/** Stops the managed server when it has had no calls for `minutes`; whether it did. */
export async function idleStopIfDue(minutes: number): Promise<boolean> {
  if (!isDesktop || minutes <= 0 || state.idleStopped || idleTime() < minutes * 60_000 || !isManagedUrl()) return false;
  try {
    if (!(await idleStopCommand())) return false;
  } catch {
    return false;
  }
  state.idleStopped = true;
  return true;
}

// ---- the wrappers -----------------------------------------------------------------------------------

const through = <T>(run: (c: ServerConnection) => Promise<T>, wake = true, c = readConnection()) =>
  suwayomiCall(c, () => run(c), wake);

/** Never fails: a failure is an answer that is not connected, with its sentence. */
export async function ping(c: ServerConnection = readConnection(), wake = true): Promise<PingResult> {
  if (!isDesktop) return NOT_CONNECTED;
  try {
    return await through(pingCommand, wake, c);
  } catch (e) {
    return { connected: false, version: null, sources: 0, message: errorText(e) };
  }
}

export const sources = () => (isDesktop ? through(sourcesCommand) : Promise.resolve([]));

/** The icon as a data address; empty for no path and on any failure. It never wakes a stopped server. */
export async function iconData(path: string): Promise<string> {
  if (!isDesktop || !path) return "";
  try {
    return await through((c) => iconDataCommand(c, path), false);
  } catch {
    return "";
  }
}

export const installSource = (pkgName = "") =>
  isDesktop
    ? through((c) => installSourceCommand(c, pkgName || null))
    : Promise.resolve({ installed: false, pkg_name: pkgName, name: "" });

export const search = (sourceId: string | number, query: string) =>
  isDesktop ? through((c) => searchCommand(c, String(sourceId), query)) : Promise.resolve([]);

export const searchAuthor = (sourceId: string | number, author: string) =>
  isDesktop ? through((c) => searchAuthorCommand(c, String(sourceId), author)) : Promise.resolve([]);

export const chapterPages = (mangaId: number, online = true) =>
  isDesktop ? through((c) => chapterPagesCommand(c, Number(mangaId), online)) : Promise.resolve([]);

export const mangaMeta = (mangaId: number, online = true) =>
  isDesktop ? through((c) => mangaMetaCommand(c, Number(mangaId), online)) : Promise.resolve(null);

export interface DownloadRequest {
  mangaId: number | string;
  libraryRoot: string;
  seriesName: string;
  plan?: { n: number | string; chapters: number[] }[] | null;
  format?: string;
  nameTemplate?: string | null;
  deleteLoose?: boolean;
  raw?: boolean;
  chaptersFolder?: boolean;
  volumesInRoot?: boolean;
  force?: boolean;
}

export function downloadSeries(r: DownloadRequest, onProgress: (p: DownloadProgress) => void) {
  if (!isDesktop) return Promise.resolve(null);
  const args: DownloadArgs = {
    mangaId: Number(r.mangaId),
    libraryRoot: r.libraryRoot,
    seriesName: r.seriesName,
    plan: Array.isArray(r.plan) ? r.plan : [],
    format: r.format || "cbz",
    nameTemplate: r.nameTemplate || null,
    deleteLoose: !!r.deleteLoose,
    raw: !!r.raw,
    chaptersFolder: !!r.chaptersFolder,
    volumesInRoot: !!r.volumesInRoot,
    force: !!r.force,
  };
  return through((c) => downloadSeriesCommand(c, args, onProgress));
}

export const cancelDownload = () => cancelDownloadCommand();
export const stopSetup = () => installStopCommand();

export async function redownloadNames(
  libraryRoot: string,
  seriesName: string,
  chapters: number[],
  volumes: number[],
  format = "cbz",
  nameTemplate: string | null = null,
  volumesInRoot = false,
): Promise<RedownloadNames | null> {
  if (!isDesktop || !libraryRoot) return null;
  try {
    return await redownloadNamesCommand({
      libraryRoot,
      seriesName,
      chapters: chapters.map(Number),
      volumes: volumes.map(Number),
      format,
      nameTemplate: nameTemplate || null,
      volumesInRoot,
    });
  } catch {
    return null;
  }
}

/** [volume, cover address] pairs; [] without a name or volumes, and on any failure. */
export function resolveVolumeCovers(seriesName: string, volCount: unknown, vols: unknown): Promise<[number, string][]> {
  const listed = Array.isArray(vols) ? vols.map(Number).filter((n) => Number.isInteger(n) && n >= 0) : [];
  if (!isDesktop || !seriesName || listed.length === 0) return Promise.resolve([]);
  const count = Number(volCount);
  return resolveCoversCommand(seriesName, Number.isInteger(count) ? count : 0, listed);
}

// ---- the managed server -----------------------------------------------------------------------------

export async function managedStatus(): Promise<ManagedServerState> {
  try {
    return await managedStatusCommand();
  } catch {
    return NOT_INSTALLED;
  }
}

export async function installAndStart(onSetup?: (p: SetupProgress) => void): Promise<ManagedServerState> {
  if (!isDesktop) throw new Error("Desktop app only");
  const answer = await installAndStartCommand(onSetup);
  state.idleStopped = false;
  return answer;
}

export function update(onSetup?: (p: SetupProgress) => void): Promise<ManagedServerState> {
  if (!isDesktop) return Promise.reject(new Error("Desktop app only"));
  return updateCommand(onSetup);
}

export async function managedStop(): Promise<void> {
  state.idleStopped = false;
  if (!isDesktop) return;
  await managedStopCommand().catch(() => {});
}

/** Starts an installed managed server that does not run; failures are ignored. */
export async function ensureManagedRunning(): Promise<void> {
  state.idleStopped = false;
  if (!isDesktop) return;
  try {
    const s = await managedStatusCommand();
    if (s.installed && !s.running) await installAndStartCommand();
  } catch {
    /* the card shows what went wrong when the user looks */
  }
}

export function uninstall(): Promise<ManagedServerState> {
  state.idleStopped = false;
  return uninstallCommand();
}

export async function checkUpdate(): Promise<ServerUpdateInfo> {
  try {
    return await checkUpdateCommand();
  } catch {
    return NO_UPDATE_INFO;
  }
}

export { rememberPassword };
