// Which desktop notifications the user wants: a master switch and one switch per kind, all on when absent.
import { readFlag, writeFlag } from "../store/storage";
import { NOTIFY_MASTER_KEY as MASTER_KEY, notifyKindKey } from "../store/keys";
export { MASTER_KEY };

export type NotifyKind =
  "downloadDone" | "downloadFailed" | "newChapters" | "translateDone" | "translateFailed" | "shareOffer";

export const kindKey = (kind: NotifyKind) => notifyKindKey(kind);

/** The kinds Settings offers, in its order; shareOffer has no switch and always follows the default. */
export const KIND_SWITCHES: { kind: NotifyKind; label: string }[] = [
  { kind: "downloadDone", label: "Download finished" },
  { kind: "downloadFailed", label: "Download failed" },
  { kind: "newChapters", label: "New chapters in followed series" },
  { kind: "translateDone", label: "Volume translated" },
  { kind: "translateFailed", label: "Translation paused" },
];

export const masterOn = () => readFlag(MASTER_KEY, true);
export const kindOn = (kind: NotifyKind) => readFlag(kindKey(kind), true);
export const setMaster = (on: boolean) => writeFlag(MASTER_KEY, on);
export const setKind = (kind: NotifyKind, on: boolean) => writeFlag(kindKey(kind), on);

/** Both the master switch and the kind's own switch are on. */
export const wants = (kind: NotifyKind) => masterOn() && kindOn(kind);
