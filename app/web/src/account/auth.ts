// The desktop's stored sign-in record: the signed-in user only. Its token is kept in the keyring (token.ts).
import { DESKTOP_AUTH_KEY } from "../store/keys";
import { isRecord, readJson, removeKey, writeJson } from "../store/storage";

export interface AccountUser {
  id: string;
  /** May be empty. */
  email: string;
  name: string;
}

/** A user from the service's answer: an id is required; the name falls back to the e-mail's local part, then
 *  "you". Anything else gives null. */
export function accountUserOf(v: unknown): AccountUser | null {
  if (!isRecord(v)) return null;
  const id = typeof v.id === "string" || typeof v.id === "number" ? String(v.id).trim() : "";
  if (!id) return null;
  const email = typeof v.email === "string" ? v.email.trim() : "";
  const named = typeof v.name === "string" ? v.name.trim() : "";
  return { id, email, name: named || email.split("@")[0] || "you" };
}

/** The stored record as it was read: its user (null when absent or damaged) and a token still kept there in
 *  plain text by an older version, which token.ts moves into the keyring once. */
export function readStoredAuth(): { user: AccountUser | null; plainToken: string } {
  const v = readJson(DESKTOP_AUTH_KEY);
  if (!isRecord(v)) return { user: null, plainToken: "" };
  const plainToken = typeof v.token === "string" ? v.token : "";
  return { user: accountUserOf(v.user), plainToken };
}

export function storeUser(user: AccountUser): void {
  writeJson(DESKTOP_AUTH_KEY, { user });
}

export function removeStoredAuth(): void {
  removeKey(DESKTOP_AUTH_KEY);
}
