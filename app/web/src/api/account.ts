// The account's commands: the installation's anonymous device id and the secrets kept in the keyring.
import { KEYRING_TOLD_KEY } from "../store/keys";
import { readFlag, writeFlag } from "../store/storage";
import { call, callOr, outsideValue } from "../transport/command";
import { isDesktop } from "../transport/desktop";
import { emitWindowEvent } from "../transport/windowEvents";

/** The names a secret may be kept under. */
export type SecretName =
  | "account.token"
  | "suwayomi.password"
  | "together.password"
  | `tracker.${"anilist" | "mal" | "mangabaka" | "kitsu" | "mangaupdates" | "shikimori"}`;

/** What `secretSet` fails with when the value is kept for this run only. */
export const NO_KEYRING_FOR_SECRET = "No keyring is available, so Pagelin keeps this only until it closes.";

/** The device id, or "" when the machine's identity can't be read, outside the shell or on any failure. */
export async function deviceIdCommand(): Promise<string> {
  const id = await callOr<unknown>("device_id", undefined, "");
  return typeof id === "string" ? id : "";
}

/** The kept secret, null when there is none (and outside the shell); fails when the keyring can't be read. */
export const secretGet = (key: SecretName) => call<string | null>("secret_get", { key }, outsideValue(null));

/** Sent once on this installation, just before the first secret goes to the keyring (which may then ask the
 *  user to create or unlock it), so the window can say why. */
export const KEYRING_FIRST_TOPIC = "pagelin:keyring-first";

export function beforeSecretKept(): void {
  if (!isDesktop || readFlag(KEYRING_TOLD_KEY, false)) return;
  writeFlag(KEYRING_TOLD_KEY, true);
  emitWindowEvent(KEYRING_FIRST_TOPIC);
}

/** Keeps a secret; outside the shell nothing is kept. */
export const secretSet = (key: SecretName, value: string) => {
  beforeSecretKept();
  return call<null>("secret_set", { key, value }, outsideValue(null));
};

export const secretDelete = (key: SecretName) => call<null>("secret_delete", { key }, outsideValue(null));
