// The account token other features authenticate with. It lives in the keyring under "account.token" and is
// asked for once per run; every later answer comes from memory. The stored sign-in record keeps the user only.
import { secretDelete, secretGet, secretSet, NO_KEYRING_FOR_SECRET } from "../api/account";
import { moduleState } from "../store/moduleState";
import { readStoredAuth, storeUser } from "./auth";

const KEY = "account.token";

let known: string | null;
let reading: Promise<string> | null;
/** Raised by every sign-in and sign-out, so a keyring answer that arrives after one is dropped. */
let generation: number;
/** Set when the keyring answered that it holds no token for the stored user: the record is incomplete. */
let missing: boolean;
moduleState(() => {
  known = null;
  reading = null;
  generation = 0;
  missing = false;
});

/** The token and whether the keyring's answer is final (a failure to read is asked again next time). */
async function read(): Promise<{ token: string; final: boolean; absent: boolean }> {
  const { user, plainToken } = readStoredAuth();
  if (!user) return { token: "", final: true, absent: false };
  if (plainToken) {
    // Kept in plain text by an older version: into the keyring, and out of the record whatever the keyring
    // says, so it is never left in the clear (without a keyring it lasts for this run).
    await secretSet(KEY, plainToken).catch(() => {});
    storeUser(user);
    return { token: plainToken, final: true, absent: false };
  }
  try {
    const kept = await secretGet(KEY);
    return { token: kept ?? "", final: true, absent: kept === null };
  } catch {
    return { token: "", final: false, absent: false };
  }
}

/** The current account token; empty when signed out, and while the keyring can't be read. */
export function accountToken(): Promise<string> {
  if (known !== null) return Promise.resolve(known);
  if (!reading) {
    const started = generation;
    const p = read().then((r) => {
      if (generation !== started) return known ?? "";
      if (r.final) known = r.token;
      if (r.absent) missing = true;
      return r.token;
    });
    reading = p;
    void p.finally(() => {
      if (reading === p) reading = null;
    });
  }
  return reading;
}

/** True once the keyring said it holds no token for the stored user. */
export const tokenMissing = () => missing;

/** Keeps a new token; answers the sentence to show when it lasts for this run only, else null. */
export async function keepAccountToken(token: string): Promise<string | null> {
  generation++;
  known = token;
  missing = false;
  try {
    await secretSet(KEY, token);
    return null;
  } catch {
    return NO_KEYRING_FOR_SECRET; // the back end keeps it for this run whatever stopped the keyring
  }
}

/** Forgets the token here and in the keyring; a keyring that can't be reached changes nothing more. */
export async function forgetAccountToken(): Promise<void> {
  generation++;
  known = "";
  missing = false;
  await secretDelete(KEY).catch(() => {});
}
