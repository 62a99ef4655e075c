// The Suwayomi commands: the client (ping, sources, icons, a first source, searches, series data), the
// series download with its events, and the managed server's management. Each wrapper takes the
// connection it sends; src/sources/suwayomi.ts decides which connection, when a stopped server is woken and
// what a failure answers.
import { call, desktopOnly, invokeWithProgress, outsideValue, send } from "../transport/command";
import { loadShellModule } from "../transport/bridge";
import { payloadOf } from "../transport/events";

export interface ServerConnection {
  url: string;
  username: string;
  password: string;
}

export interface PingResult {
  connected: boolean;
  version: string | null;
  sources: number;
  message: string | null;
}

export interface SourceInfo {
  id: string;
  name: string;
  lang: string;
  display_name: string;
  icon_url: string;
  base_url: string;
}

export interface MangaSummary {
  id: number;
  title: string;
  url: string;
  thumbnail_url: string;
  in_library: boolean;
}

export interface SourceChapter {
  number: number | null;
  page_count: number;
  name: string;
}

export interface MangaMeta {
  title: string;
  author: string;
  artist: string;
  real_url: string;
}

export interface ExtensionInstall {
  installed: boolean;
  pkg_name: string;
  name: string;
}

export interface ManagedServerState {
  installed: boolean;
  running: boolean;
}

export interface SetupProgress {
  phase: string;
  done: number;
  total: number;
  label: string;
}

export interface ServerUpdateInfo {
  current: string | null;
  latest: string | null;
  update_available: boolean;
}

export interface DownloadProgress {
  phase: string;
  done: number;
  total: number;
  label: string;
  bytes_per_sec: number;
  covers?: [number, string][];
}

export interface OrganizedVolume {
  n: string;
  range: string;
  chapters: number;
  file: string;
}

export interface SeriesDownloadResult {
  series_path: string;
  chapters_downloaded: number;
  volumes: OrganizedVolume[];
  cancelled: boolean;
  volume_covers: [number, string][];
  skipped_pages: string[];
  bytes_downloaded: number;
  partial_paths: string[];
}

export interface DownloadArgs {
  mangaId: number;
  libraryRoot: string;
  seriesName: string;
  plan: { n: number | string; chapters: number[] }[];
  format: string;
  nameTemplate: string | null;
  deleteLoose: boolean;
  raw: boolean;
  chaptersFolder: boolean;
  volumesInRoot: boolean;
  force: boolean;
}

export interface RedownloadNames {
  chapters: string[];
  volumes: string[];
}

export const NOT_CONNECTED: PingResult = { connected: false, version: null, sources: 0, message: "Desktop app only" };
export const NOT_INSTALLED: ManagedServerState = { installed: false, running: false };
export const NO_UPDATE_INFO: ServerUpdateInfo = { current: null, latest: null, update_available: false };

const conn = (c: ServerConnection) => ({ baseUrl: c.url, username: c.username, password: c.password });

export const pingCommand = (c: ServerConnection) =>
  call<PingResult>("suwayomi_ping", conn(c), outsideValue(NOT_CONNECTED));
export const sourcesCommand = (c: ServerConnection) =>
  call<SourceInfo[]>("suwayomi_sources", conn(c), outsideValue([]));
export const iconDataCommand = (c: ServerConnection, path: string) =>
  call<string>("suwayomi_icon_data", { ...conn(c), path }, outsideValue(""));
export const installSourceCommand = (c: ServerConnection, pkgName: string | null) =>
  call<ExtensionInstall>(
    "suwayomi_install_source",
    { ...conn(c), pkgName },
    outsideValue({ installed: false, pkg_name: pkgName ?? "", name: "" }),
  );
export const searchCommand = (c: ServerConnection, sourceId: string, query: string) =>
  call<MangaSummary[]>("suwayomi_search", { ...conn(c), sourceId, query }, outsideValue([]));
export const searchAuthorCommand = (c: ServerConnection, sourceId: string, author: string) =>
  call<MangaSummary[]>("suwayomi_search_author", { ...conn(c), sourceId, author }, outsideValue([]));
export const chapterPagesCommand = (c: ServerConnection, mangaId: number, online: boolean) =>
  call<SourceChapter[]>("suwayomi_chapter_pages", { ...conn(c), mangaId, online }, outsideValue([]));
export const mangaMetaCommand = (c: ServerConnection, mangaId: number, online: boolean) =>
  call<MangaMeta | null>("suwayomi_manga_meta", { ...conn(c), mangaId, online }, outsideValue(null));

/** The download: both of its events reach `onProgress` from before the call until it settles (the covers as a
 *  payload of phase "covers"). Null outside the shell. */
export async function downloadSeriesCommand(
  c: ServerConnection,
  args: DownloadArgs,
  onProgress: (p: DownloadProgress) => void,
): Promise<SeriesDownloadResult | null> {
  const body = { ...conn(c), ...args };
  const events = await loadShellModule("event").catch(() => null);
  if (!events) return call<SeriesDownloadResult | null>("suwayomi_download_series", body, outsideValue(null));
  const safe = (p: DownloadProgress) => {
    try {
      onProgress(p);
    } catch {
      /* a failing progress handler must not end the download */
    }
  };
  const stops = await Promise.all([
    events.listen<DownloadProgress>("suwayomi:progress", (e) => safe(payloadOf(e))),
    events.listen<{ covers?: unknown }>("suwayomi:covers", (e) => {
      const covers = payloadOf(e).covers;
      safe({
        phase: "covers",
        done: 0,
        total: 0,
        label: "",
        bytes_per_sec: 0,
        covers: Array.isArray(covers) ? covers : [],
      });
    }),
  ]);
  try {
    return await call<SeriesDownloadResult | null>("suwayomi_download_series", body, outsideValue(null));
  } finally {
    for (const stop of stops) stop();
  }
}

export const cancelDownloadCommand = () => send("suwayomi_cancel_download");
/** Stops a running install or update of the managed server at its next step. */
export const installStopCommand = () => send("suwayomi_install_stop");

export const redownloadNamesCommand = (args: {
  libraryRoot: string;
  seriesName: string;
  chapters: number[];
  volumes: number[];
  format: string;
  nameTemplate: string | null;
  volumesInRoot: boolean;
}) => call<RedownloadNames | null>("redownload_names", args, outsideValue(null));

// The managed server.
export const managedStatusCommand = () =>
  call<ManagedServerState>("suwayomi_managed_status", undefined, outsideValue(NOT_INSTALLED));
export const installAndStartCommand = (onSetup?: (p: SetupProgress) => void) =>
  invokeWithProgress<ManagedServerState, SetupProgress>("suwayomi_install_and_start", {}, "suwayomi:setup", onSetup);
export const updateCommand = (onSetup?: (p: SetupProgress) => void) =>
  invokeWithProgress<ManagedServerState, SetupProgress>("suwayomi_update", {}, "suwayomi:setup", onSetup);
export const managedStopCommand = () => call<null>("suwayomi_managed_stop", undefined, outsideValue(null));
export const idleStopCommand = () => call<boolean>("suwayomi_idle_stop", undefined, outsideValue(false));
export const uninstallCommand = () =>
  call<ManagedServerState>("suwayomi_uninstall", undefined, desktopOnly("Desktop app only"));
export const checkUpdateCommand = () =>
  call<ServerUpdateInfo>("suwayomi_check_update", undefined, outsideValue(NO_UPDATE_INFO));
