// Files opened with the program: the queue the back end keeps and the resolution of one file.
import { call, callOr, desktopOnly, send } from "../transport/command";

export interface OpenFileTarget {
  series_path: string;
  chapter_index: number;
}

/** The queued paths, oldest first; the queue is empty afterwards. A failure counts as nothing queued. */
export const takeOpenFiles = () => callOr<string[]>("take_open_files", undefined, []);

export const openFileTarget = (file: string, seriesPath: string | null) =>
  call<OpenFileTarget>("open_file_target", { file, seriesPath }, desktopOnly("Desktop app only"));

/** Ends the window's own drawing of a file's first page, which it shows while the interface loads. */
export const hidePagePreview = () => send("plugin:window|hide_page_preview");
