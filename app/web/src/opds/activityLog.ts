// The recent work the phone remote shows: finished organise, optimise, duplicate and flow runs, newest first,
// kept in local storage and pushed whole to the catalogue server after every change.
import { opdsSetActivity, type ActivityRecord } from "../api/remote";
import { ACTIVITY_LOG_KEY } from "../store/keys";
import { readJson, writeJson } from "../store/storage";

export const ACTIVITY_LIMIT = 50;

let log: ActivityRecord[] | null = null;

function stored(): ActivityRecord[] {
  const v = readJson(ACTIVITY_LOG_KEY);
  return Array.isArray(v) ? v.filter((e) => !!e && typeof e === "object" && !Array.isArray(e)) : [];
}

/** Reads the stored log and pushes it: once when the window starts. */
export function loadActivityLog(): ActivityRecord[] {
  log = stored();
  opdsSetActivity(log);
  return log;
}

export function activityLog(): ActivityRecord[] {
  return (log ??= stored());
}

/** Puts a line first; nothing without a title. A storage failure still changes and pushes the log. */
export function logActivity(kind: string, title: unknown, detail?: unknown, now = Date.now()): void {
  if (title === undefined || title === null || title === "") return;
  const line: ActivityRecord = { kind, title: String(title), detail: detail == null ? "" : String(detail), at: now };
  log = [line, ...activityLog()].slice(0, ACTIVITY_LIMIT);
  writeJson(ACTIVITY_LOG_KEY, log);
  opdsSetActivity(log);
}
