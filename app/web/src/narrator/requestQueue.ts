// The engines' audio requests: at most three at once, the rest waiting in order; a repeated request (same
// engine settings and text) shares one result, and a waiting request whose settings are no longer the
// current ones is dropped and answers nothing.

interface Entry {
  signature: string;
  start: () => Promise<ArrayBuffer>;
  done: (audio: ArrayBuffer | null) => void;
  result: Promise<ArrayBuffer | null>;
}

export class RequestQueue {
  private entries = new Map<string, Entry>();
  private waiting: Entry[] = [];
  private running = 0;

  constructor(
    private current: () => string,
    private onFailure: (error: unknown) => void,
    private onSuccess: () => void,
    private limit = 3,
  ) {}

  get(signature: string, text: string, start: () => Promise<ArrayBuffer>): Promise<ArrayBuffer | null> {
    const key = `${signature}\u0000${text}`;
    const known = this.entries.get(key);
    if (known) return known.result;
    let done!: (audio: ArrayBuffer | null) => void;
    const result = new Promise<ArrayBuffer | null>((r) => (done = r));
    const entry: Entry = { signature, start, done, result };
    this.entries.set(key, entry);
    this.waiting.push(entry);
    this.pump();
    return result;
  }

  /** Drops the waiting requests of settings that are no longer the current ones. */
  dropStale(): void {
    const now = this.current();
    const stale = this.waiting.filter((e) => e.signature !== now);
    this.waiting = this.waiting.filter((e) => e.signature === now);
    for (const e of stale) this.forget(e, null);
  }

  /** Forgets every answer (a new run). */
  clear(): void {
    for (const e of this.waiting) e.done(null);
    this.waiting = [];
    this.entries.clear();
  }

  get inFlight(): number {
    return this.running;
  }

  private forget(e: Entry, audio: ArrayBuffer | null) {
    for (const [k, v] of this.entries) if (v === e) this.entries.delete(k);
    e.done(audio);
  }

  private pump(): void {
    while (this.running < this.limit && this.waiting.length) {
      const e = this.waiting.shift()!;
      if (e.signature !== this.current()) {
        this.forget(e, null);
        continue;
      }
      this.running++;
      e.start().then(
        (audio) => {
          this.running--;
          this.onSuccess();
          e.done(audio);
          this.pump();
        },
        (err: unknown) => {
          this.running--;
          this.onFailure(err);
          this.forget(e, null);
          this.pump();
        },
      );
    }
  }
}
