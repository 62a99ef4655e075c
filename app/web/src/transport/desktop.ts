// Whether the page runs inside the desktop shell, and the host's injected channel.
import type { PagelinInternals } from "../globals";

/** True inside the desktop shell; read once when this module loads. */
export const isDesktop: boolean = typeof window !== "undefined" && !!window.__PAGELIN_INTERNALS__;

export function internals(): PagelinInternals {
  const found = window.__PAGELIN_INTERNALS__;
  if (!found) throw new Error("Desktop app only");
  return found;
}
