// Deleting downloads: the files each entry's delete moves to the Trash, and how the question names them.
import { pad2, type QueueEntry } from "./model";
import { safeFolderName } from "./paths";

export const TRASH_TEXT = "The files go to your Trash, so you can restore them from there.";

/** The files a delete of the entry moves to the Trash. */
export function filesOf(e: QueueEntry): string[] {
  if (e.status === "cancelled") return e.result?.partial_paths ?? [];
  const volumes = (e.result?.volumes ?? []).map((v) => v.file).filter(Boolean);
  const folder = e.result?.series_path ? [e.result.series_path] : [];
  if (e.plan) return volumes.length ? volumes : folder;
  return folder.length ? folder : volumes;
}

/** The entry's series folder: the one it wrote, else the one it will write in its library. */
export function folderOf(e: QueueEntry): string {
  if (e.result?.series_path) return e.result.series_path;
  const name = e.seriesName || e.series?.title || e.title;
  if (!e.libraryRoot || !name) return "";
  const sep = e.libraryRoot.includes("\\") && !e.libraryRoot.includes("/") ? "\\" : "/";
  return `${e.libraryRoot.replace(/[\\/]+$/, "")}${sep}${safeFolderName(name)}`;
}

/** The title and detail of the question before `entries` and their `files` go to the Trash. */
export function deleteQuestion(entries: QueueEntry[], files: string[]): { title: string; detail: string } {
  const one = entries.length === 1 ? entries[0] : null;
  let what = "this whole series";
  if (one?.status === "cancelled") what = "the partially downloaded files";
  else if (one?.plan && (one.result?.volumes?.length ?? 0) > 0)
    what = files.length === 1 ? "this volume" : `these ${files.length} volumes`;
  const detail = one
    ? `${one.title}${
        one.plan && !one.chapterPull
          ? ` · Vol. ${one.plan
              .map((p) => p.n)
              .sort((a, b) => a - b)
              .map(pad2)
              .join(", ")}`
          : !one.plan && one.vols
            ? ` · All ${one.vols} ${one.vols === 1 ? "volume" : "volumes"}`
            : ""
      }`
    : entries
        .slice(0, 8)
        .map((e) => e.title)
        .join(" · ") + (entries.length > 8 ? ` …and ${entries.length - 8} more` : "");
  return { title: one ? `Delete ${what}?` : `Delete ${entries.length} downloads?`, detail };
}
