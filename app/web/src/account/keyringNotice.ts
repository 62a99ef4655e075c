// The desktop's keyring may ask the user to create or unlock it the first time Pagelin keeps a secret: the
// window says why once, just before that first secret is handed over, so the system's prompt is not a surprise.
import { KEYRING_FIRST_TOPIC } from "../api/account";
import type { ToastApi } from "../controls/toasts";
import { useWindowEvent } from "../transport/windowEvents";

export const KEYRING_NOTICE =
  "Pagelin keeps passwords and sign-ins in your desktop’s keyring, not in its own files. If your system asks for a keyring password now, that is why.";

/** Shows the notice when the first secret is kept; long enough to read beside the system's prompt. */
export function useKeyringNotice(push: ToastApi["push"]): void {
  useWindowEvent(KEYRING_FIRST_TOPIC, () => push(KEYRING_NOTICE, "info", 15_000));
}
