// The recent-updates feed: asked once per start, the last good one kept for when the service can't answer.
import { serviceFetch, serviceUrl } from "../account/client";
import { CATALOG_UPDATES_KEY } from "../store/keys";
import { isRecord, readJson, writeJson } from "../store/storage";
import type { UpdatesFeed } from "./types";

export const EMPTY_FEED: UpdatesFeed = { updates: {}, windowDays: 7 };

function feedOf(v: unknown): UpdatesFeed | null {
  if (!isRecord(v) || !isRecord(v.updates)) return null;
  const updates: UpdatesFeed["updates"] = {};
  for (const [id, u] of Object.entries(v.updates)) {
    if (!isRecord(u)) continue;
    const at = (k: string) => (typeof u[k] === "string" ? (u[k] as string) : undefined);
    updates[id] = { chaptersUpdatedAt: at("chaptersUpdatedAt"), volumePlanUpdatedAt: at("volumePlanUpdatedAt") };
  }
  const days = typeof v.windowDays === "number" && v.windowDays > 0 ? v.windowDays : 7;
  return { updates, windowDays: days };
}

export async function loadUpdates(): Promise<UpdatesFeed> {
  try {
    const res = await serviceFetch(serviceUrl(`/api/catalog/updates?t=${Date.now()}`), {
      headers: { accept: "application/json" },
      cache: "no-store",
    });
    const feed = res.ok ? feedOf(await res.json()) : null;
    if (feed) {
      writeJson(CATALOG_UPDATES_KEY, feed);
      return feed;
    }
  } catch {
    /* the stored copy below */
  }
  return feedOf(readJson(CATALOG_UPDATES_KEY)) ?? EMPTY_FEED;
}

/** A date that parses and lies at most `windowDays` days before now. */
export function isRecent(date: string | undefined, windowDays = 7, now = Date.now()): boolean {
  const t = Date.parse(date ?? "");
  return Number.isFinite(t) && t <= now && now - t <= windowDays * 86_400_000;
}
