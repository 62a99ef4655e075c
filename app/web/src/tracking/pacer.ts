// One site's requests, one at a time: each starts no earlier than the previous one's start plus the gap, nor
// before a pause the site asked for. A failed call does not break the chain.
export interface Pacer {
  run<T>(call: () => Promise<T>): Promise<T>;
  /** No call starts for this many seconds. */
  pause(seconds: number): void;
}

export function createPacer(gapMs: number, now: () => number = Date.now): Pacer {
  let chain: Promise<unknown> = Promise.resolve();
  let lastStart = -Infinity;
  let pausedUntil = -Infinity;
  const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));
  return {
    run<T>(call: () => Promise<T>): Promise<T> {
      const result = chain.then(async () => {
        for (;;) {
          const at = Math.max(lastStart + gapMs, pausedUntil);
          const delay = at - now();
          if (delay <= 0) break;
          await wait(delay);
        }
        lastStart = now();
        return call();
      });
      chain = result.catch(() => {});
      return result;
    },
    pause(seconds: number) {
      pausedUntil = Math.max(pausedUntil, now() + seconds * 1000);
    },
  };
}
