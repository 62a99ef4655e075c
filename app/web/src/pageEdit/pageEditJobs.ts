// The page editor's writes as jobs of the queue: saves, undos and cover changes run one at a time.
import {
  savePageEditsCommand,
  setVolumeCoverCommand,
  undoPageEditCommand,
  type CoverRequest,
  type PageEditProgress,
  type PageEditResult,
  type PageEditUndoResult,
  type SaveRequest,
} from "../api/pageEdit";
import { runLongJob } from "../jobs/longJob";
import type { WaitingProgress } from "../jobs/jobQueue";

/** Saves an edit; `onProgress` hears the progress events while the command runs (and a waiting record). */
export const savePageEdits = (
  req: SaveRequest,
  onProgress?: (p: PageEditProgress | WaitingProgress) => void,
): Promise<PageEditResult | null> =>
  runLongJob({
    kind: "page_edit",
    label: "Saving page edits",
    command: savePageEditsCommand(req),
    onProgress,
    outside: null,
  });

export const undoPageEdit = (undoId: string): Promise<PageEditUndoResult | null> =>
  runLongJob({ kind: "page_edit", label: "Undoing page edits", command: undoPageEditCommand(undoId), outside: null });

export const setVolumeCover = (req: CoverRequest): Promise<PageEditResult | null> =>
  runLongJob({ kind: "page_edit", label: "Adding a cover", command: setVolumeCoverCommand(req), outside: null });
