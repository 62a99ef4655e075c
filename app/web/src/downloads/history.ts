// The account's download history on the product's web service: each finished download posted, the list read
// for the Downloads view. Failures are silent, signed in or not.
import { accountToken } from "../account/token";
import { emitWindowEvent } from "../transport/windowEvents";
import { isRecord } from "../store/storage";
import type { QueueEntry } from "./model";

export interface HistoryRecord {
  id: string;
  title: string;
  cover: string;
  volumes: number;
  chapters: number;
  at: number;
  raw: boolean;
  device: string;
}

export const LOGGED_EVENT = "pagelin:downloads-logged";

let kept: HistoryRecord[] = [];
export const keptHistory = () => kept;

async function headers(): Promise<Record<string, string>> {
  const token = await accountToken().catch(() => "");
  return { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) };
}

export async function logDownload(e: QueueEntry, volumes: number, chapters: number, device: string): Promise<void> {
  if (!e.title) return;
  const record: HistoryRecord = {
    id: e.id,
    title: e.title,
    cover: e.cover,
    volumes,
    chapters,
    at: Date.now(),
    raw: e.chapterPull,
    device,
  };
  try {
    await fetch("/api/downloads", { method: "POST", headers: await headers(), body: JSON.stringify(record) });
    emitWindowEvent(LOGGED_EVENT);
  } catch {
    /* the history misses this one */
  }
}

export async function fetchHistory(): Promise<HistoryRecord[]> {
  try {
    const r = await fetch("/api/downloads", { headers: await headers() });
    const body: unknown = r.ok ? await r.json() : null;
    const items = isRecord(body) && Array.isArray(body.items) ? body.items : [];
    kept = items.filter(isRecord).map((i) => ({
      id: String(i.id ?? ""),
      title: typeof i.title === "string" ? i.title : "",
      cover: typeof i.cover === "string" ? i.cover : "",
      volumes: Number(i.volumes) || 0,
      chapters: Number(i.chapters) || 0,
      at: Number(i.at) || 0,
      raw: i.raw === true,
      device: typeof i.device === "string" ? i.device : "",
    }));
  } catch {
    /* the kept list stays */
  }
  return kept;
}
