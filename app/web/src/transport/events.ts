// Back-end events, for any layer: listeners that never outlive their owner. Event names are not commands;
// commands go through api/ alone.
import { useEffect, useRef } from "react";
import type { PagelinEvent } from "../globals";
import { isDesktop } from "./desktop";
import { loadShellModule } from "./bridge";

export function payloadOf<T>(e: PagelinEvent<T> | undefined): T {
  return (e?.payload ?? {}) as T;
}

/**
 * Listens to a back-end event for as long as the owner lives. The returned stop function may be called
 * before `listen` resolved: the listener is then removed as soon as it exists. `onListening` runs once the
 * listener is in place (for work that must not miss an event sent meanwhile).
 */
export function listenWhileAlive<T>(
  event: string,
  handler: (payload: T) => void,
  onListening?: () => void,
): () => void {
  if (!isDesktop) return () => {};
  let alive = true;
  let unlisten: (() => void) | null = null;
  (async () => {
    const mod = await loadShellModule("event");
    const stop = await mod.listen<T>(event, (e) => {
      if (!alive) return;
      try {
        handler(payloadOf(e));
      } catch (err) {
        console.error(`${event} listener failed:`, err);
      }
    });
    if (alive) {
      unlisten = stop;
      onListening?.();
    } else stop();
  })().catch(() => {});
  return () => {
    alive = false;
    const stop = unlisten;
    unlisten = null;
    stop?.();
  };
}

/** A view's listener: set up on mount, removed on unmount (also when unmounted before it existed). */
export function useBackendEvent<T>(event: string, handler: (payload: T) => void): void {
  const ref = useRef(handler);
  ref.current = handler;
  useEffect(() => listenWhileAlive<T>(event, (p) => ref.current(p)), [event]);
}

/** Listens until the returned stop function is called; resolves once the listener is in place. */
export async function listenNow<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const events = await loadShellModule("event");
  return events.listen<T>(event, (e) => {
    try {
      handler(e.payload);
    } catch (err) {
      console.error(`${event} listener failed:`, err);
    }
  });
}
