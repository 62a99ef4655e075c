// How every wrapper in api/ reaches the back end: guarded by the desktop flag, with the answer used outside
// the shell. Only api/ calls commands; events are heard through ./events.
import { isDesktop } from "./desktop";
import { loadShellModule } from "./bridge";
import { payloadOf } from "./events";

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
