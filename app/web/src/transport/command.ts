// How every wrapper reaches the back end: guarded by the desktop flag, with the answer used outside the
// shell, and listeners that never outlive their owner.
import { useEffect, useRef } from "react";
import type { PagelinEvent } from "../globals";
import { isDesktop } from "./desktop";
import { loadShellModule } from "./bridge";

export type Args = Record<string, unknown>;

/** What a wrapper does outside the shell: answer a value, or refuse with a fixed sentence. */
export type Outside<T> = { value: T } | { error: string };

export const outsideValue = <T>(value: T): Outside<T> => ({ value });
export const desktopOnly = (sentence: string): Outside<never> => ({ error: sentence });

/** Invokes `cmd` inside the shell; outside it answers `outside` without loading anything. */
export async function call<T>(cmd: string, args: Args | undefined, outside: Outside<T>): Promise<T> {
  if (!isDesktop) {
    if ("error" in outside) throw new Error(outside.error);
    return outside.value;
  }
  const core = await loadShellModule("core");
  return core.invoke<T>(cmd, args);
}

/** As `call`, answering `fallback` on any failure too: for look-ups whose views show an empty or default
 *  answer rather than an error sentence. */
export async function callOr<T>(cmd: string, args: Args | undefined, fallback: T): Promise<T> {
  try {
    return await call<T>(cmd, args, outsideValue(fallback));
  } catch {
    return fallback;
  }
}

/** Fire-and-forget: nothing outside the shell, errors ignored. */
export function send(cmd: string, args?: Args): void {
  if (!isDesktop) return;
  call(cmd, args, outsideValue(null)).catch(() => {});
}

function payloadOf<T>(e: PagelinEvent<T> | undefined): T {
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

/**
 * The long-job pattern: listen to the job's progress event, run the command, stop listening whether it
 * resolved or failed, so no progress is lost and no listener outlives the call.
 */
export async function invokeWithProgress<T, P>(
  cmd: string,
  args: Args,
  event: string | null,
  onProgress?: (p: P) => void,
): Promise<T> {
  const core = await loadShellModule("core");
  if (!event) return core.invoke<T>(cmd, args);
  const events = await loadShellModule("event");
  const unlisten = await events.listen<P>(event, (e) => {
    try {
      onProgress?.(payloadOf(e));
    } catch {
      /* a failing progress callback must not break the job */
    }
  });
  try {
    return await core.invoke<T>(cmd, args);
  } finally {
    unlisten();
  }
}
