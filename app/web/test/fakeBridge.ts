// A scripted stand-in for the desktop host's bridge object: command results and emitted events.
import type { PagelinEvent, PagelinInternals } from "../src/globals";

type Handler = (args: Record<string, unknown>) => unknown;
type Listener = (e: PagelinEvent) => void;

export class FakeBridge implements PagelinInternals {
  calls: { cmd: string; args: Record<string, unknown> | undefined }[] = [];
  private results = new Map<string, Handler>();
  private listeners = new Map<string, Set<Listener>>();
  /** While set, `listen` resolves only when this promise does. */
  listenGate: Promise<void> | null = null;

  /** Scripts a command: a function of the arguments (throwing or rejecting makes the command fail). */
  on(cmd: string, handler: Handler): this {
    this.results.set(cmd, handler);
    return this;
  }
  reply(cmd: string, value: unknown): this {
    return this.on(cmd, () => value);
  }
  /** The command rejects with a plain sentence, as the back end does. */
  fail(cmd: string, sentence: string): this {
    return this.on(cmd, () => Promise.reject(sentence));
  }

  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    const h = this.results.get(cmd);
    if (!h) return Promise.reject(`Command ${cmd} not found`);
    try {
      return Promise.resolve(h(args ?? {}));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  listen(event: string, handler: Listener): Promise<() => void> {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(handler);
    const unlisten = () => void set!.delete(handler);
    return (this.listenGate ?? Promise.resolve()).then(() => unlisten);
  }

  emit(event: string, payload?: unknown): void {
    for (const h of [...(this.listeners.get(event) ?? [])]) h({ event, payload } as PagelinEvent);
  }

  listenerCount(event?: string): number {
    if (event) return this.listeners.get(event)?.size ?? 0;
    let n = 0;
    for (const s of this.listeners.values()) n += s.size;
    return n;
  }

  callsOf(cmd: string) {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  reset(): void {
    this.calls = [];
    this.results.clear();
    this.listeners.clear();
    this.listenGate = null;
  }
}

export const bridge = new FakeBridge();

/** A promise with its resolver, for gating scripted answers. */
export function deferred<T = void>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets pending promise callbacks run. */
export const flush = async (times = 5) => {
  for (let i = 0; i < times; i++) await new Promise((r) => setTimeout(r, 0));
};
