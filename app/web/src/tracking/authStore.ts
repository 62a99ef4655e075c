// Each site's sign-in: the record in local storage keeps everything but the tokens, which the keyring keeps
// under "tracker.<id>". A token an older version left in the record is moved into the keyring once.
import { secretDelete, secretGet, secretSet } from "../api/account";
import { trackerKey } from "../store/keys";
import { isRecord, readJson, removeKey, writeJson } from "../store/storage";
import type { TrackerAuth, TrackerId } from "./types";

interface Secrets {
  token: string;
  refresh?: string;
}

function recordOf(v: unknown): (Omit<TrackerAuth, "token"> & Partial<Secrets>) | null {
  if (!isRecord(v)) return null;
  const expiresAt = typeof v.expiresAt === "number" && Number.isFinite(v.expiresAt) ? v.expiresAt : null;
  return {
    expiresAt,
    user: isRecord(v.user) ? (v.user as unknown as TrackerAuth["user"]) : null,
    ...(v.uid !== undefined ? { uid: v.uid as TrackerAuth["uid"] } : {}),
    ...(typeof v.token === "string" ? { token: v.token } : {}),
    ...(typeof v.refresh === "string" ? { refresh: v.refresh } : {}),
  };
}

function secretsOf(text: string | null): Secrets | null {
  if (!text) return null;
  try {
    const v: unknown = JSON.parse(text);
    return isRecord(v) && typeof v.token === "string"
      ? { token: v.token, ...(typeof v.refresh === "string" ? { refresh: v.refresh } : {}) }
      : null;
  } catch {
    return null;
  }
}

/** The stored auth with its tokens; null when there is none or the keyring holds no token for it. */
export async function loadAuth(id: TrackerId): Promise<TrackerAuth | null> {
  const rec = recordOf(readJson(trackerKey(id, "auth")));
  if (!rec) return null;
  const { token, refresh, ...rest } = rec;
  if (token) {
    await saveAuth(id, { ...rest, token, ...(refresh ? { refresh } : {}) });
    return { ...rest, token, ...(refresh ? { refresh } : {}) };
  }
  const kept = secretsOf(await secretGet(`tracker.${id}`).catch(() => null));
  return kept ? { ...rest, ...kept } : null;
}

/** Stores the auth: the record without its tokens, the tokens in the keyring (for this run without one). */
export async function saveAuth(id: TrackerId, auth: TrackerAuth): Promise<void> {
  const { token, refresh, ...rest } = auth;
  writeJson(trackerKey(id, "auth"), rest);
  await secretSet(`tracker.${id}`, JSON.stringify({ token, ...(refresh ? { refresh } : {}) })).catch(() => {});
}

export async function removeAuth(id: TrackerId): Promise<void> {
  removeKey(trackerKey(id, "auth"));
  await secretDelete(`tracker.${id}`).catch(() => {});
}
