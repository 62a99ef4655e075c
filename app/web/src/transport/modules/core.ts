import { internals } from "../desktop";

/** Runs a back-end command; rejects with the back end's sentence as a plain string. */
export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return internals().invoke(cmd, args) as Promise<T>;
}
