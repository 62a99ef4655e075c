// Typed wrappers of the library commands, with their answers outside the shell and on failure.
import { isDesktop } from "../transport/desktop";
import { loadShellModule } from "../transport/bridge";
import { call, callOr, outsideValue, send } from "../transport/command";

/** One series folder as the back end summarises it. */
export interface SeriesSummary {
  id: string;
  title: string;
  path: string;
  chapters: number;
  vols: number;
  volume_archives?: boolean;
  volumes_estimated?: boolean;
  organized_formats?: string[];
  chapters_pending?: boolean;
  mtime?: number;
  entries?: number;
}

/** One candidate folder of a root with its change stamp. */
export interface FolderStamp {
  path: string;
  mtime: number;
  entries: number;
}

export interface RootInfo {
  path: string;
  network: boolean;
  online: boolean;
  fs: string;
}

export interface PortCheck {
  port: number;
  open: boolean;
}

const nonEmpty = (list: string[]): string[] => list.filter((p) => typeof p === "string" && p !== "");

/** Points the back end's folder watcher at the roots; an empty list stops it. Failures are ignored. */
export function watchLibrary(roots: string[]): void {
  send("watch_library", { roots: nonEmpty(roots) });
}

/** Whether a chosen folder is a library root or lies inside one, links followed; true outside the shell, where
 *  nothing is written. */
export async function libraryHolds(path: string): Promise<boolean> {
  return (await callOr<unknown>("library_holds", { path }, true)) === true;
}

/** The state of each root; an empty list outside the shell, without roots, or on failure. */
export async function libraryRootInfo(roots: string[]): Promise<RootInfo[]> {
  const list = nonEmpty(roots);
  if (list.length === 0) return [];
  const answer = await callOr<unknown>("library_root_info", { roots: list }, []);
  return Array.isArray(answer) ? (answer as RootInfo[]) : [];
}

export const netCheckPorts = (host: string, ports: number[]) =>
  call<PortCheck[]>("net_check_ports", { host, ports }, outsideValue([]));

export const netMount = (url: string, user: string) =>
  call<string>("net_mount", { url, user: user || null }, { error: "Desktop app only" });

export const listSubfolders = (path: string) => call<string[]>("list_subfolders", { path }, outsideValue([]));

export async function libraryBytes(root: string): Promise<number> {
  if (!root) return 0;
  return call<number>("library_bytes", { root }, outsideValue(0));
}

export async function deleteSeries(libraryRoots: string | string[], paths: string[]): Promise<string[]> {
  if (paths.length === 0) return [];
  const roots = nonEmpty(Array.isArray(libraryRoots) ? libraryRoots : [libraryRoots]);
  return call<string[]>("delete_series", { libraryRoots: roots, paths }, outsideValue([]));
}

export async function chapterCount(path: string): Promise<number> {
  if (!path) return 0;
  return call<number>("chapter_count", { path }, outsideValue(0));
}

export async function looseChapterSeries(roots: string[]): Promise<string[]> {
  if (roots.length === 0) return [];
  return call<string[]>("loose_chapter_series", { roots }, outsideValue([]));
}

export async function chapterNumbers(path: string): Promise<number[] | null> {
  if (!path) return null;
  return callOr<number[] | null>("chapter_numbers", { path }, null);
}

export async function seriesVolumes<T = unknown>(path: string): Promise<T | null> {
  if (!path) return null;
  return callOr<T | null>("series_volumes", { path }, null);
}

/** The shell's folder dialog: the chosen folder, or "" when cancelled or outside the shell. */
export async function chooseFolder(defaultPath = "", title = "Choose your manga folder"): Promise<string> {
  if (!isDesktop) return "";
  const dialog = await loadShellModule("dialog");
  const chosen = await dialog.open({
    directory: true,
    multiple: false,
    title,
    ...(defaultPath ? { defaultPath } : {}),
  });
  return typeof chosen === "string" ? chosen : "";
}

// Scan commands, used by the scan driver.
export const libraryScanBegin = () => call<null>("library_scan_begin", undefined, outsideValue(null));
export const libraryScanStop = () => call<null>("library_scan_stop", undefined, outsideValue(null));
export const scanLibraryStat = (root: string, only: string[] | null) =>
  call<FolderStamp[]>("scan_library_stat", { root, only }, outsideValue([]));
/** Whether a folder is there to read: the stat of a missing path fails. True outside the shell. */
export const folderExists = (path: string): Promise<boolean> =>
  scanLibraryStat(path, []).then(
    () => true,
    () => false,
  );
export const scanSeriesPathsShallow = (root: string, paths: string[]) =>
  call<SeriesSummary[]>("scan_series_paths_shallow", { root, paths }, outsideValue([]));
export const scanSeriesPaths = (root: string, paths: string[]) =>
  call<SeriesSummary[]>("scan_series_paths", { root, paths }, outsideValue([]));
export const scanSeries = (path: string) => call<SeriesSummary | null>("scan_series", { path }, outsideValue(null));
