// The sharing settings, and starting the catalogue server and the relay tunnel from them.
import { opdsPasswordGet, opdsPasswordSet, opdsStart, opdsStatus, opdsStop, type OpdsStatus } from "../api/opds";
import { opdsTunnelStart, type TunnelStatus } from "../api/tunnel";
import { accountToken } from "../account/token";
import { getRoots } from "../library/roots";
import { OPDS_KEYS } from "../store/keys";
import { readFlag, readText, removeKey, writeFlag, writeText } from "../store/storage";
import { isDesktop } from "../transport/desktop";
import { errorText } from "../transport/errors";
import { noteServer } from "./serving";

export interface OpdsSettings {
  enabled: boolean;
  port: number;
  user: string;
  pass: string;
  remote: boolean;
}

export const DEFAULT_PORT = 4568;
export const RELAY_URL = __PAGELIN_RELAY_URL__;
export const REMOTE_PAIR_URL = __PAGELIN_REMOTE_PAIR_URL__;
/** What the back end answers when no keyring can keep the password (it then keeps it for this run). */
export const NO_KEYRING = "No keyring is available to keep the sharing password.";

/** A stored or typed port; 4568 for anything that is not a port number. */
export function portOf(text: string | null | undefined): number {
  const n = Number.parseInt(text ?? "", 10);
  return Number.isInteger(n) && n > 0 && n <= 65535 ? n : DEFAULT_PORT;
}

let moving: Promise<void> | null = null;

/** A password an older version kept in local storage goes to the keyring once, then leaves local storage.
 *  It stays where it is only when the back end could not be asked at all. */
function moveOldPassword(): Promise<void> {
  if (readText(OPDS_KEYS.oldPass) === null) return Promise.resolve();
  moving ??= (async () => {
    const old = readText(OPDS_KEYS.oldPass);
    try {
      if (old) await opdsPasswordSet(old);
      removeKey(OPDS_KEYS.oldPass);
    } catch (e) {
      if (errorText(e) === NO_KEYRING) removeKey(OPDS_KEYS.oldPass);
    }
  })().finally(() => {
    moving = null;
  });
  return moving;
}

async function readPassword(): Promise<string> {
  if (!isDesktop) return "";
  await moveOldPassword();
  try {
    const p = await opdsPasswordGet();
    return typeof p === "string" ? p : "";
  } catch {
    return "";
  }
}

/** The settings as far as they can be read at once; the password follows from the keyring. */
export const storedOpdsSettings = (): OpdsSettings => ({
  enabled: readFlag(OPDS_KEYS.enabled, false),
  port: portOf(readText(OPDS_KEYS.port)),
  user: readText(OPDS_KEYS.user) ?? "",
  pass: "",
  remote: readFlag(OPDS_KEYS.remote, false),
});

export async function readOpdsSettings(): Promise<OpdsSettings> {
  return { ...storedOpdsSettings(), pass: await readPassword() };
}

/** Writes the fields given. Storage failures are ignored; a password the keyring could not keep answers the
 *  back end's sentence, so the section can say it lasts for this run only. */
export async function saveOpdsSettings(s: Partial<OpdsSettings>): Promise<string | null> {
  if (s.enabled !== undefined) writeFlag(OPDS_KEYS.enabled, s.enabled);
  if (s.remote !== undefined) writeFlag(OPDS_KEYS.remote, s.remote);
  if (s.port !== undefined) writeText(OPDS_KEYS.port, String(s.port || DEFAULT_PORT));
  if (s.user !== undefined) writeText(OPDS_KEYS.user, s.user);
  if (s.pass === undefined || !isDesktop) return null;
  try {
    await opdsPasswordSet(s.pass);
    return null;
  } catch (e) {
    return errorText(e);
  }
}

/** Starts the catalogue server on every interface with the library's folders. */
export async function startSharing(settings?: OpdsSettings): Promise<OpdsStatus> {
  if (!isDesktop) throw new Error("OPDS sharing is desktop-only");
  const s = settings ?? (await readOpdsSettings());
  const roots = getRoots();
  if (roots.length === 0) throw new Error("Add a library folder first");
  const st = await opdsStart({
    roots,
    port: s.port || DEFAULT_PORT,
    username: s.user ?? "",
    password: s.pass ?? "",
    bind: "lan",
  });
  noteServer(st.running);
  return st;
}

/** Stops the catalogue server; a failure to ask is the caller's to ignore. */
export async function stopSharing(): Promise<void> {
  noteServer((await opdsStop()).running);
}

/** Asks the back end whether the server runs (it outlives a reload of the page); answers the status. */
export async function sharingStatus(): Promise<OpdsStatus> {
  const st = await opdsStatus();
  noteServer(st.running);
  return st;
}

/** Starts the relay tunnel to the local server with the account's token. */
export async function tunnelStart(settings?: OpdsSettings): Promise<TunnelStatus> {
  if (!isDesktop) throw new Error("Remote access is desktop-only");
  const s = settings ?? (await readOpdsSettings());
  const token = await accountToken();
  if (!token) throw new Error("Sign in to enable remote access.");
  return opdsTunnelStart({
    token,
    relayUrl: RELAY_URL,
    localPort: s.port || DEFAULT_PORT,
    username: s.user ?? "",
    password: s.pass ?? "",
  });
}

/** At launch and when the library's folders change: sharing as the settings say, silently. */
export async function startFromSettings(): Promise<void> {
  if (!isDesktop) return;
  try {
    if (!readFlag(OPDS_KEYS.enabled, false)) {
      await sharingStatus();
      return;
    }
    const s = await readOpdsSettings();
    await startSharing(s);
    if (s.remote) await tunnelStart(s);
  } catch {
    /* nothing to show at launch: the section says what is wrong when opened */
  }
}
