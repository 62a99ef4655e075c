// Typed wrappers of the page editor's commands, the cover commands and the cover file dialog. Outside the
// shell every look-up answers its empty value and sends nothing; the two previews have no such answer.
import { call, callOr, desktopOnly, outsideValue } from "../transport/command";
import { isDesktop } from "../transport/desktop";
import { loadShellModule } from "../transport/bridge";
import { longCommand } from "./longCommand";

/** [left, top, right, bottom]: fractions cut away at each side of the unrotated page (or half). */
export type Crop = [number, number, number, number];
export type PageHalf = "left" | "right";

export interface EditUnit {
  label: string;
  indices: number[];
  thumb: string;
  convert: boolean;
}

export interface EditorPage {
  id: number;
  chapter: number;
  chapterIndex: number;
  pageIndex: number;
  width: number;
  height: number;
  name: string;
  thumb: string;
  src: string;
}

export interface PageEditInfo {
  sig: string;
  pages: EditorPage[];
  chapters: string[];
  chapterFiles: string[];
  editable: boolean;
  reason: string;
  note: string;
}

export interface PageEditKeep {
  id: number;
  rotate: number;
  half?: PageHalf;
  crop?: Crop;
  chapter?: number;
  newVolume?: string;
}

export interface TrimItem {
  id: number;
  half?: PageHalf;
}

/** [old chapter, old page, new chapter, new page]. */
export type RemapEntry = [number, number, number, number];
/** [old chapter, new chapter]. */
export type ChapterMapEntry = [number, number];

export interface PageEditResult {
  undoId: string;
  kept: number;
  deleted: number;
  changedFiles: number;
  remap: RemapEntry[];
  chapterMap: ChapterMapEntry[];
  warnings: string[];
}

export interface PageEditUndoResult {
  seriesPath: string;
  remap: RemapEntry[];
  chapterMap: ChapterMapEntry[];
}

export interface PageEditRecord {
  id: string;
  title: string;
  seriesPath: string;
  created: number;
  kept: number;
  deleted: number;
  files: number;
  bytes: number;
  available: boolean;
}

export interface VolumeCoverInfo {
  editable: boolean;
  reason: string;
  hasCover: boolean;
  current: string;
}

export interface PageEditProgress {
  done: number;
  total: number;
  label: string;
}

export interface SaveRequest {
  path: string;
  indices: number[];
  sig: string;
  keep: PageEditKeep[];
  title?: string;
}

export interface CoverRequest {
  path: string;
  indices: number[];
  url?: string | null;
  file?: string | null;
  title?: string;
}

const PREVIEW_OUTSIDE = desktopOnly("Cover previews need the desktop app.");

export const pageEditInfo = (path: string, indices: number[]) =>
  call<PageEditInfo | null>("page_edit_info", { path, indices }, outsideValue(null));

export const pageEditUnits = (path: string) => call<EditUnit[]>("page_edit_units", { path }, outsideValue([]));

export const pageTrimSuggest = (path: string, indices: number[], items: TrimItem[]) =>
  call<(number | null)[][]>("page_trim_suggest", { path, indices, items }, outsideValue([]));

export const pageEditHistory = () => call<PageEditRecord[]>("page_edit_history", undefined, outsideValue([]));

export const discardPageEdit = (undoId: string) => call<null>("discard_page_edit", { undoId }, outsideValue(null));

export const volumeCoverInfo = (path: string, indices: number[]) =>
  call<VolumeCoverInfo | null>("volume_cover_info", { path, indices }, outsideValue(null));

export const coverFilePreview = (file: string) => call<string>("cover_file_preview", { file }, PREVIEW_OUTSIDE);

export const coverUrlPreview = (url: string) => call<string>("cover_url_preview", { url }, PREVIEW_OUTSIDE);

/** The arguments of a save; the title is always sent. */
export const saveArgs = (r: SaveRequest) => ({
  path: r.path,
  indices: r.indices,
  sig: r.sig,
  keep: r.keep,
  title: r.title ?? "",
});

export const coverArgs = (r: CoverRequest) => ({
  path: r.path,
  indices: r.indices,
  url: r.url ?? null,
  file: r.file ?? null,
  title: r.title ?? "",
});

/** A save as the queue runs it; its progress events come while the command runs. */
export const savePageEditsCommand = (r: SaveRequest) =>
  longCommand<PageEditResult | null, PageEditProgress>("apply_page_edits", saveArgs(r), "page_edit:progress");

export const undoPageEditCommand = (undoId: string) =>
  longCommand<PageEditUndoResult | null>("undo_page_edit", { undoId }, null);

export const setVolumeCoverCommand = (r: CoverRequest) =>
  longCommand<PageEditResult | null>("set_volume_cover", coverArgs(r), null);

/** Pairs of volume number and MangaDex cover address; empty outside the shell or on failure. */
export const resolveVolumeCovers = (seriesName: string, volCount: number, vols: number[]) =>
  callOr<[number, string][]>("resolve_volume_covers", { seriesName, volCount, vols }, []);

/** The same, failing with the reason when MangaDex did not answer, so that it is told apart from no cover. */
export const findVolumeCovers = (seriesName: string, volCount: number, vols: number[]) =>
  call<[number, string][]>("resolve_volume_covers", { seriesName, volCount, vols }, outsideValue([]));

export const COVER_EXTENSIONS = ["jpg", "jpeg", "png", "webp", "gif", "bmp"];

/** The shell's file dialog for one cover image: the chosen path, or "" when cancelled or outside the shell. */
export async function chooseCoverFile(): Promise<string> {
  if (!isDesktop) return "";
  const dialog = await loadShellModule("dialog");
  const chosen = await dialog.open({
    multiple: false,
    title: "Choose a cover image",
    filters: [{ name: "Images", extensions: COVER_EXTENSIONS }],
  });
  return typeof chosen === "string" ? chosen : "";
}
