// The profile's publish queue: at most one scheduled publish (a new schedule replaces it) and at most one
// request in flight; what is asked for meanwhile runs once after it, with the settings changes gathered.
import type { ProfileSettings } from "./types";

export type SettingsChange = Partial<ProfileSettings>;
type Run = (settings: SettingsChange | null) => Promise<void>;

interface Queued {
  settings: SettingsChange | null;
  promise: Promise<void>;
  resolve: () => void;
  reject: (e: unknown) => void;
}

export class Publisher {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private busy: Promise<void> | null = null;
  private queued: Queued | null = null;

  constructor(private readonly run: Run) {}

  /** Publishes `ms` from now, in place of any publish already scheduled. Failures are dropped. */
  schedule(ms: number): void {
    this.clearTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      this.publish().catch(() => {});
    }, ms);
  }

  /** Publishes now, or right after the publish in flight; settings changes are sent along. */
  publish(settings: SettingsChange | null = null): Promise<void> {
    if (!this.busy) return this.start(settings);
    if (!this.queued) {
      let resolve!: () => void;
      let reject!: (e: unknown) => void;
      const promise = new Promise<void>((res, rej) => ((resolve = res), (reject = rej)));
      this.queued = { settings: null, promise, resolve, reject };
    }
    if (settings) this.queued.settings = { ...this.queued.settings, ...settings };
    return this.queued.promise;
  }

  /** Settings changes waiting for the next publish: an answer to an earlier one must not undo them. */
  waitingSettings(): SettingsChange | null {
    return this.queued?.settings ?? null;
  }

  get scheduled(): boolean {
    return this.timer !== null;
  }

  /** Drops the scheduled publish and any queued one (the user changed). */
  stop(): void {
    this.clearTimer();
    const q = this.queued;
    this.queued = null;
    q?.resolve();
  }

  private start(settings: SettingsChange | null): Promise<void> {
    const done = this.run(settings).finally(() => {
      this.busy = null;
      const q = this.queued;
      this.queued = null;
      if (q) this.start(q.settings).then(q.resolve, q.reject);
    });
    this.busy = done.catch(() => {});
    return done;
  }

  private clearTimer(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}
