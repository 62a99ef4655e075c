// Commands from the catalogue server's remote control, routed to the reader or to opening a series.
export interface RemoteCommand {
  action?: unknown;
  value?: unknown;
}

export const READER_REMOTE_ACTIONS = [
  "next",
  "prev",
  "nextChapter",
  "prevChapter",
  "first",
  "last",
  "autoTurn",
  "autoTurnSecs",
  "fullscreen",
  "close",
  "mode",
  "direction",
  "book",
] as const;

export type ReaderRemoteAction = (typeof READER_REMOTE_ACTIONS)[number];

/** Carries out one reader action; installed by the reader while it has a controller. */
export type ReaderRemote = (action: ReaderRemoteAction, value: unknown) => void;

export interface RemoteTargets {
  activeView: string;
  /** Opens the series with this id; false when the library does not hold it. */
  openSeriesById: (id: string) => boolean;
  reader: ReaderRemote | null;
  toast: (message: string) => void;
}

export const SERIES_GONE = "That series isn't in this library anymore.";

const known = new Set<string>(READER_REMOTE_ACTIONS);

export function routeRemoteCommand(cmd: RemoteCommand | null | undefined, t: RemoteTargets): void {
  const action = cmd?.action;
  if (typeof action !== "string") return;
  if (action === "open") {
    if (!t.openSeriesById(String(cmd?.value ?? ""))) t.toast(SERIES_GONE);
    return;
  }
  if (!known.has(action)) return;
  if (action !== "autoTurnSecs" && t.activeView !== "reader") return;
  t.reader?.(action as ReaderRemoteAction, cmd?.value);
}
