// The one door for desktop notifications: the user's switches, one shared permission request, never a failure.
import { isDesktop } from "../transport/desktop";
import { notificationPermission, showNotification } from "../api/notification";
import { readJson, writeJson } from "../store/storage";
import { wants, type NotifyKind } from "./prefs";
import { newChaptersText, type NewChapters } from "./texts";
import { NEW_CHAPTERS_SEEN_KEY } from "../store/keys";
export { NEW_CHAPTERS_SEEN_KEY };

let asking: Promise<boolean> | null = null;

/** Whether notifications may be shown; asks the plugin once for every caller waiting at that moment. */
export function requestPermission(): Promise<boolean> {
  if (!isDesktop) return Promise.resolve(false);
  if (!asking) {
    asking = (async () => {
      try {
        return await notificationPermission();
      } catch {
        return false; // a failed request counts as denied
      }
    })().finally(() => {
      asking = null;
    });
  }
  return asking;
}

export async function sendNotification(kind: NotifyKind, title?: string, body?: string): Promise<void> {
  try {
    if (!wants(kind) || !(await requestPermission())) return;
    // The switches may have changed while the permission was asked for.
    if (!wants(kind)) return;
    await showNotification(title || "Pagelin", body ?? "");
  } catch {
    /* a notification that cannot be shown is simply not shown */
  }
}

function notifiedCounts(): Record<string, string> {
  const v = readJson(NEW_CHAPTERS_SEEN_KEY);
  if (!v || typeof v !== "object" || Array.isArray(v)) return {};
  const out: Record<string, string> = {};
  for (const [id, n] of Object.entries(v)) if (typeof n === "string") out[id] = n;
  return out;
}

/** Notifies the series whose new-chapter count changed since they were last notified, and records the
 *  counts only when the notification is wanted. */
export async function notifyNewChapters(updates: NewChapters[]): Promise<void> {
  if (!wants("newChapters")) return;
  const seen = notifiedCounts();
  const changed = updates.filter((u) => seen[u.id] !== String(u.count ?? ""));
  const text = newChaptersText(changed);
  if (!text) return;
  for (const u of changed) seen[u.id] = String(u.count ?? "");
  writeJson(NEW_CHAPTERS_SEEN_KEY, seen);
  await sendNotification("newChapters", text.title, text.body);
}
