// The Suwayomi password: kept in the system keyring under "suwayomi.password", known to this run in memory
// after one read. A password an older version left in local storage moves to the keyring once and leaves
// local storage only after the keyring took it; until then it is still used.
import { NO_KEYRING_FOR_SECRET, secretDelete, secretGet, secretSet } from "../api/account";
import { SUWAYOMI_KEYS } from "../store/keys";
import { moduleState } from "../store/moduleState";
import { readText, removeKey } from "../store/storage";
import { isDesktop } from "../transport/desktop";
import { errorText } from "../transport/errors";

const NAME = "suwayomi.password";

let known: string | null;
let loading: Promise<string> | null;
moduleState(() => {
  known = null;
  loading = null;
});

/** The password as this run knows it; before the keyring was read, one an older version left in storage. */
export const readPassword = (): string => known ?? readText(SUWAYOMI_KEYS.oldPass) ?? "";

async function moveOldPassword(): Promise<void> {
  const old = readText(SUWAYOMI_KEYS.oldPass);
  if (old === null) return;
  try {
    if (old) await secretSet(NAME, old);
    removeKey(SUWAYOMI_KEYS.oldPass);
    known = old;
  } catch (e) {
    // Kept for this run by the back end: local storage need not hold it any longer.
    if (errorText(e) === NO_KEYRING_FOR_SECRET) {
      removeKey(SUWAYOMI_KEYS.oldPass);
      known = old;
    }
  }
}

/** Reads the keyring once (after moving an old password there); later calls answer from memory. */
export function rememberPassword(): Promise<string> {
  if (!isDesktop) return Promise.resolve(readPassword());
  loading ??= (async () => {
    await moveOldPassword();
    // An old copy that could not be moved stays the one in use.
    if (known === null && readText(SUWAYOMI_KEYS.oldPass) === null) {
      try {
        known = (await secretGet(NAME)) ?? "";
      } catch {
        /* the keyring could not be read: the old copy, if any, stays in use */
      }
    }
    return readPassword();
  })();
  return loading;
}

/** Keeps the password in the keyring (an empty one removes it); this run knows it either way. */
export async function savePassword(password: string): Promise<void> {
  known = password;
  if (!isDesktop) return;
  try {
    if (password) await secretSet(NAME, password);
    else await secretDelete(NAME);
    removeKey(SUWAYOMI_KEYS.oldPass);
  } catch (e) {
    if (errorText(e) === NO_KEYRING_FOR_SECRET) removeKey(SUWAYOMI_KEYS.oldPass);
  }
}
