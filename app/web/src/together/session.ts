// The last room this reader sat in, so the seat can be taken again after a restart: its code, the seat key and
// when it was saved. The room's password is kept in the keyring, never in local storage.
import { secretDelete, secretGet, secretSet } from "../api/account";
import { TOGETHER_KEYS } from "../store/keys";
import { isRecord, readJson, removeKey, writeJson } from "../store/storage";

export interface SavedSession {
  code: string;
  key: string;
  at: number;
}

const SECRET = "together.password";
export const SESSION_LIFETIME_MS = 24 * 60 * 60 * 1000;

/** The saved session while it counts (a code, a key, and younger than a day), else null. */
export function readSession(now = Date.now()): SavedSession | null {
  const v = readJson(TOGETHER_KEYS.session);
  if (!isRecord(v)) return null;
  const { code, key, at } = v;
  if (typeof code !== "string" || !code || typeof key !== "string" || !key) return null;
  if (typeof at !== "number" || !Number.isFinite(at) || now - at >= SESSION_LIFETIME_MS) return null;
  return { code, key, at };
}

/** The saved room's password, or "" when it has none or the keyring can't be read. A password an older
 *  version left in the clear moves into the keyring here, and out of local storage whatever the keyring says. */
export async function sessionPassword(): Promise<string> {
  const v = readJson(TOGETHER_KEYS.session);
  if (isRecord(v) && typeof v.password === "string") {
    const plain = v.password;
    const { password: _dropped, ...rest } = v;
    void _dropped;
    writeJson(TOGETHER_KEYS.session, rest);
    if (plain) await secretSet(SECRET, plain).catch(() => {});
    return plain;
  }
  try {
    return (await secretGet(SECRET)) ?? "";
  } catch {
    return "";
  }
}

export async function saveSession(s: { code: string; key: string; password: string }, now = Date.now()) {
  writeJson(TOGETHER_KEYS.session, { code: s.code, key: s.key, at: now });
  await (s.password ? secretSet(SECRET, s.password) : secretDelete(SECRET)).catch(() => {});
}

export async function forgetSession() {
  removeKey(TOGETHER_KEYS.session);
  await secretDelete(SECRET).catch(() => {});
}

/** A fresh seat key: random base-36 digits, then the time in base 36. */
export function newSeatKey(now = Date.now()): string {
  const [a, b] = crypto.getRandomValues(new Uint32Array(2));
  return (a * 2 ** 21 + (b >>> 11)).toString(36) + now.toString(36);
}
