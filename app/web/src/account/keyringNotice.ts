// The desktop's keyring may ask the user to create or unlock it the first time Pagelin keeps a secret: the
// window says why once, just before that first secret is handed over, so the system's prompt is not a surprise.
import type { ToastApi } from "../controls/toasts";
import { KEYRING_TOLD_KEY } from "../store/keys";
import { readFlag, writeFlag } from "../store/storage";
import { isDesktop } from "../transport/desktop";
import { emitWindowEvent, useWindowEvent } from "../transport/windowEvents";

export const KEYRING_NOTICE =
  "Pagelin keeps passwords and sign-ins in your desktop’s keyring, not in its own files. If your system asks for a keyring password now, that is why.";

const TOPIC = "pagelin:keyring-first";

/** Called before a secret is kept: the first time on this installation, the window shows the notice. */
export function beforeSecretKept(): void {
  if (!isDesktop || readFlag(KEYRING_TOLD_KEY, false)) return;
  writeFlag(KEYRING_TOLD_KEY, true);
  emitWindowEvent(TOPIC);
}

/** Shows the notice when the first secret is kept; long enough to read beside the system's prompt. */
export function useKeyringNotice(push: ToastApi["push"]): void {
  useWindowEvent(TOPIC, () => push(KEYRING_NOTICE, "info", 15_000));
}
