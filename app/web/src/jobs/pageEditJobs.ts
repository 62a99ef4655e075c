// The page editor's writes as jobs of the queue: saves, undos and cover changes run one at a time.
import {
  coverArgs,
  saveArgs,
  type CoverRequest,
  type PageEditProgress,
  type PageEditResult,
  type PageEditUndoResult,
  type SaveRequest,
} from "../api/pageEdit";
import { runLongJob } from "./longJob";
import type { WaitingProgress } from "./jobQueue";

/** Saves an edit; `onProgress` hears the progress events while the command runs (and a waiting record). */
export const savePageEdits = (
  req: SaveRequest,
  onProgress?: (p: PageEditProgress | WaitingProgress) => void,
): Promise<PageEditResult | null> =>
  runLongJob<PageEditResult | null, PageEditProgress>({
    kind: "page_edit",
    label: "Saving page edits",
    cmd: "apply_page_edits",
    args: saveArgs(req),
    event: "page_edit:progress",
    onProgress,
    outside: null,
  });

export const undoPageEdit = (undoId: string): Promise<PageEditUndoResult | null> =>
  runLongJob<PageEditUndoResult | null, never>({
    kind: "page_edit",
    label: "Undoing page edits",
    cmd: "undo_page_edit",
    args: { undoId },
    event: null,
    outside: null,
  });

export const setVolumeCover = (req: CoverRequest): Promise<PageEditResult | null> =>
  runLongJob<PageEditResult | null, never>({
    kind: "page_edit",
    label: "Adding a cover",
    cmd: "set_volume_cover",
    args: coverArgs(req),
    event: null,
    outside: null,
  });
