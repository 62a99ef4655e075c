// The phone remote's side of the OPDS server: queues the desktop drains, boards and snapshots it pushes.
// Takes answer [] outside the shell and on failure; pushes never report an error.
import { callOr, send } from "../transport/command";

export interface DownloadReq {
  id: string;
  title: string;
  vol: number | null;
  chapters: number[] | null;
  at: number;
}

export interface DownloadControl {
  id: string;
  vol: number | null;
  chapters: number[] | null;
  action: string;
}

export interface TaskReq {
  id: string;
  kind: string;
  series: string;
  title: string;
  params: unknown;
  at: number;
}

export interface ActivityRecord {
  kind: string;
  title: string;
  detail: string;
  /** Milliseconds since the Unix epoch. */
  at: number;
}

export interface DownloadStatus {
  id: string;
  title: string;
  vol: number | null;
  status: string;
  progress: number;
  chapters: number[] | null;
  reason: string;
}

export interface TaskStatus {
  id: string;
  kind: string;
  title: string;
  status: string;
  progress: number;
  message: string;
  result: unknown;
  run_at: number;
}

const take = <T>(cmd: string) => callOr<T[]>(cmd, undefined, []).then((v) => (Array.isArray(v) ? v : []));

export const opdsTakeDownloads = () => take<DownloadReq>("opds_take_downloads");
export const opdsTakeControls = () => take<DownloadControl>("opds_take_controls");
export const opdsTakeTasks = () => take<TaskReq>("opds_take_tasks");

export const opdsSetActivity = (items: ActivityRecord[]) => send("opds_set_activity", { items });
export const opdsSetDownloads = (items: DownloadStatus[]) => send("opds_set_downloads", { items });
export const opdsSetTasks = (items: TaskStatus[]) => send("opds_set_tasks", { items });
export const opdsSetLibraryMeta = (organizable: string[]) => send("opds_set_library_meta", { organizable });

/** null clears the snapshot. */
export const opdsSetReaderState = (reader: unknown) => send("opds_set_reader_state", { reader });
export const opdsSetMusicState = (music: unknown) => send("opds_set_music_state", { music });
export const opdsSetTools = (tools: unknown) => send("opds_set_tools", { tools });
