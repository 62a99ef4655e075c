import type { PagelinEvent } from "../../globals";
import { internals } from "../desktop";

export type UnlistenFn = () => void;

/** Listens to a back-end event; resolves to the function that stops listening. */
export function listen<T = unknown>(event: string, handler: (e: PagelinEvent<T>) => void): Promise<UnlistenFn> {
  return internals().listen(event, handler as (e: PagelinEvent) => void);
}
