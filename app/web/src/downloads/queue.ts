// The one download queue of the window: kept in local storage, run one download at a time with the spacing
// and automatic retries the settings ask for, paused, resumed, cancelled and retried; the live progress of
// the running download lives in a store of its own that tells its subscribers at most every 250 ms.
import { DOWNLOAD_KEYS } from "../store/keys";
import { readFlag, readJson, readText, writeJson } from "../store/storage";
import { splitRequest } from "./enqueue";
import {
  coverShown,
  isFinished,
  isPending,
  pickCover,
  readQueue,
  storedQueue,
  type DownloadResult,
  type EnqueueRequest,
  type PlanEntry,
  type ProgressPayload,
  type QueueEntry,
} from "./model";

type Timer = ReturnType<typeof setTimeout>;

/** What the queue reaches outside itself; the root hands in the real ones, tests their fakes. */
export interface QueueDeps {
  download(
    e: QueueEntry,
    plan: PlanEntry[],
    seriesName: string,
    onProgress: (p: ProgressPayload) => void,
  ): Promise<DownloadResult | null>;
  cancel(): void;
  resolveCovers(title: string, volCount: number, vols: number[]): Promise<[number, string][]>;
  libraryBytes(path: string): Promise<number>;
  log(type: string, fields: Record<string, unknown>): void;
  notify(kind: "downloadDone" | "downloadFailed", title: string, body: string): void;
  /** A finished download for the account's history, and the usage counts. */
  finished(e: QueueEntry, result: DownloadResult): void;
  addUsage(bytes: number): void;
  keepAwake(on: boolean): void;
  now(): number;
}

export class ProgressStore {
  private map = new Map<string, ProgressPayload>();
  private subs = new Set<() => void>();
  private last = 0;
  private timer: Timer | null = null;
  private version = 0;

  constructor(private now: () => number = Date.now) {}

  get = (id: string) => this.map.get(id) ?? null;
  snapshot = () => this.version;
  subscribe = (cb: () => void) => {
    this.subs.add(cb);
    return () => void this.subs.delete(cb);
  };

  set(id: string, p: ProgressPayload | null): void {
    if (p) this.map.set(id, p);
    else this.map.delete(id);
    this.changed();
  }

  private changed(): void {
    if (this.timer) return;
    const wait = 250 - (this.now() - this.last);
    if (wait > 0) {
      this.timer = setTimeout(() => {
        this.timer = null;
        this.tell();
      }, wait);
      return;
    }
    this.tell();
  }

  private tell(): void {
    this.last = this.now();
    this.version++;
    for (const cb of [...this.subs]) cb();
  }
}

export class DownloadQueue {
  private entries: QueueEntry[];
  private subs = new Set<() => void>();
  private counter = 0;
  private running = false;
  private activeId: string | null = null;
  private pausing: string | null = null;
  private lastEnd = 0;
  private wake: Timer | null = null;
  nextStartAt = 0;
  readonly progress: ProgressStore;

  constructor(private deps: QueueDeps) {
    this.progress = new ProgressStore(deps.now);
    this.entries = readQueue(readJson(DOWNLOAD_KEYS.queue));
    this.store();
  }

  // ---- reading --------------------------------------------------------------------------------------

  get items(): QueueEntry[] {
    return this.entries;
  }
  subscribe = (cb: () => void) => {
    this.subs.add(cb);
    return () => void this.subs.delete(cb);
  };
  snapshot = () => this.entries;
  get pending(): number {
    return this.entries.filter((e) => e.status === "queued" || e.status === "active").length;
  }

  private set(next: QueueEntry[]): void {
    const before = this.entries.map((e) => `${e.id}:${e.status}`).join(",");
    this.entries = next;
    if (next.map((e) => `${e.id}:${e.status}`).join(",") !== before) this.store();
    this.deps.keepAwake(this.pending > 0);
    for (const cb of [...this.subs]) cb();
    this.run();
  }
  private patch(id: string, fields: Partial<QueueEntry>): void {
    this.set(this.entries.map((e) => (e.id === id ? { ...e, ...fields } : e)));
  }
  private store(): void {
    writeJson(DOWNLOAD_KEYS.queue, storedQueue(this.entries));
  }

  // ---- changing -------------------------------------------------------------------------------------

  /** Adds the request (split by the sources its volumes are assigned to); the id of the first entry made. */
  enqueue(r: EnqueueRequest): string {
    const made: QueueEntry[] = [];
    for (const part of splitRequest(r)) {
      const series = part.series ?? null;
      const plan = part.plan ?? null;
      const raw = !!part.raw;
      const e: QueueEntry = {
        id: `dl_${this.deps.now()}_${this.counter++}`,
        title: part.seriesTitle || series?.title || "Series",
        matchTitle: part.matchTitle ?? "",
        cover: coverShown(part.cover || series?.coverImage || ""),
        series,
        mangaId: part.mangaId,
        libraryRoot: part.libraryRoot,
        seriesName: part.seriesName ?? null,
        format: part.format || "cbz",
        nameTemplate: part.nameTemplate ?? null,
        plan,
        deleteLoose: !!part.deleteLoose,
        chaptersFolder: !!part.chaptersFolder,
        volumesInRoot: !!part.volumesInRoot,
        raw,
        force: !!part.force,
        chapterPull: raw,
        vols: plan?.length ?? series?.volumePlan?.length ?? 0,
        status: "queued",
        progress: null,
        result: null,
        error: "",
        addedAt: this.deps.now(),
        finishedAt: 0,
        retryAt: 0,
        attempts: 0,
      };
      made.push(e);
      this.deps.log("queued", { title: e.title, cover: e.cover });
      void this.lookUpCover(e);
    }
    this.set([...this.entries, ...made]);
    return made[0]?.id ?? "";
  }

  private async lookUpCover(e: QueueEntry): Promise<void> {
    const title = e.series?.title;
    if (!e.plan || e.plan.length === 0 || !title) return;
    const count = e.series?.volumePlan?.length || Math.max(...e.plan.map((p) => p.n));
    try {
      const pairs = await this.deps.resolveCovers(
        title,
        count,
        e.plan.map((p) => p.n),
      );
      const cover = pickCover(pairs, e.plan);
      if (cover && this.entries.some((x) => x.id === e.id)) this.patch(e.id, { cover: coverShown(cover) });
    } catch {
      /* the entry keeps its cover */
    }
  }

  remove(id: string): void {
    if (this.entries.find((e) => e.id === id)?.status === "active") return;
    this.progress.set(id, null);
    this.set(this.entries.filter((e) => e.id !== id));
  }
  clearFinished(): void {
    this.set(this.entries.filter((e) => isPending(e.status)));
  }
  cancelActive(): void {
    this.deps.cancel();
  }
  pause(id: string): void {
    const e = this.entries.find((x) => x.id === id);
    if (e?.status === "active") {
      this.pausing = id;
      this.deps.cancel();
    } else if (e?.status === "queued") this.patch(id, { status: "paused" });
  }
  resume(id: string): void {
    if (this.entries.find((e) => e.id === id)?.status === "paused") this.patch(id, { status: "queued", error: "" });
  }
  retry(id: string): void {
    const e = this.entries.find((x) => x.id === id);
    if (e && (e.status === "error" || e.status === "cancelled")) {
      this.progress.set(id, null);
      this.patch(id, { status: "queued", error: "", attempts: 0, retryAt: 0 });
    }
  }
  /** Lets the runner look again (after a wait it scheduled, or a settings change). */
  poke(): void {
    this.run();
  }

  // ---- the runner -----------------------------------------------------------------------------------

  private later(ms: number): void {
    if (this.wake) clearTimeout(this.wake);
    this.wake = setTimeout(
      () => {
        this.wake = null;
        this.run();
      },
      Math.max(0, ms),
    );
  }

  private run(): void {
    if (this.running || this.entries.some((e) => e.status === "active")) return;
    const now = this.deps.now();
    const next = this.entries.find((e) => e.status === "queued" && !(e.retryAt > now));
    if (!next) {
      this.nextStartAt = 0;
      const retry = this.entries.filter((e) => e.status === "queued" && e.retryAt > now);
      if (retry.length > 0) this.later(Math.min(...retry.map((e) => e.retryAt)) - now + 60);
      return;
    }
    const spacing = Math.max(0, Number(readText(DOWNLOAD_KEYS.spacingSec)) || 0) * 1000;
    if (spacing > 0 && this.lastEnd > 0 && now < this.lastEnd + spacing) {
      this.nextStartAt = this.lastEnd + spacing;
      for (const cb of [...this.subs]) cb();
      this.later(this.nextStartAt - now + 40);
      return;
    }
    this.nextStartAt = 0;
    void this.start(next);
  }

  private async start(e: QueueEntry): Promise<void> {
    this.running = true;
    this.activeId = e.id;
    this.progress.set(e.id, { phase: "download", done: 0, total: 1, label: "Starting…", bytes_per_sec: 0 });
    this.patch(e.id, { status: "active" });
    this.deps.log("started", { title: e.title, cover: e.cover });
    const plan = e.plan ?? e.series?.volumePlan ?? [];
    const seriesName = e.seriesName || e.series?.title || e.title;
    try {
      const result = await this.deps.download(e, plan, seriesName, (p) => {
        if (p.phase === "covers") {
          const cover = pickCover(p.covers ?? [], e.plan);
          if (cover) this.patch(e.id, { cover: coverShown(cover) });
        } else this.progress.set(e.id, p);
      });
      await this.settle(e, result ?? {});
    } catch (err) {
      this.fail(e, err instanceof Error ? err.message : String(err));
    } finally {
      this.running = false;
      this.activeId = null;
      this.lastEnd = this.deps.now();
      this.run();
    }
  }

  private async settle(e: QueueEntry, result: DownloadResult): Promise<void> {
    const now = this.deps.now();
    if (result.bytes_downloaded && result.bytes_downloaded > 0) this.deps.addUsage(Math.round(result.bytes_downloaded));
    if (result.cancelled) {
      if (this.pausing === e.id) {
        this.pausing = null;
        this.patch(e.id, { status: "paused" });
        return;
      }
      this.progress.set(e.id, null);
      this.patch(e.id, {
        status: "cancelled",
        finishedAt: now,
        result: { series_path: result.series_path, partial_paths: result.partial_paths ?? [] },
      });
      this.deps.log("cancelled", { title: e.title, cover: e.cover });
      return;
    }
    this.pausing = null;
    this.progress.set(e.id, null);
    const volumes = result.volumes ?? [];
    const covers = result.volume_covers ?? [];
    const skipped = result.skipped_pages ?? [];
    const packed = !e.chapterPull && e.format.toLowerCase() === "cbz";
    const coversMissing = packed ? Math.max(0, volumes.length - covers.length) : 0;
    const cover = pickCover(covers, e.plan);
    this.patch(e.id, {
      status: "done",
      result,
      finishedAt: now,
      cover: cover ? coverShown(cover) : e.cover,
      coversMissing,
      skippedPages: skipped,
    });
    this.deps.log("finished", {
      title: e.title,
      cover: e.cover,
      chapters: result.chapters_downloaded ?? 0,
      volumes: volumes.length,
      raw: e.chapterPull,
      coversMissing,
      skipped: skipped.length,
    });
    let body =
      volumes.length > 0
        ? `${volumes.length} ${volumes.length === 1 ? "volume" : "volumes"} ready`
        : "Download complete";
    if (coversMissing > 0) body += ` · ${coversMissing} without a cover`;
    if (skipped.length > 0)
      body += ` · ${skipped.length} ${skipped.length === 1 ? "page" : "pages"} unavailable on the source`;
    this.deps.notify("downloadDone", e.title, body);
    let bytes = 0;
    for (const v of volumes) bytes += await this.deps.libraryBytes(v.file).catch(() => 0);
    if (bytes > 0) this.patch(e.id, { bytes });
    this.deps.finished(this.entries.find((x) => x.id === e.id) ?? e, result);
  }

  private fail(e: QueueEntry, message: string): void {
    this.pausing = null;
    this.progress.set(e.id, null);
    if (readFlag(DOWNLOAD_KEYS.autoRetry, false) && e.attempts + 1 < 3) {
      const attempts = e.attempts + 1;
      const retryAt = this.deps.now() + 4000 * attempts;
      this.patch(e.id, { status: "queued", attempts, error: "", retryAt });
      this.deps.log("failed", { title: e.title, cover: e.cover, error: `${message} — retrying (${attempts}/2)` });
      return;
    }
    this.patch(e.id, { status: "error", error: message, attempts: e.attempts, finishedAt: this.deps.now() });
    this.deps.log("failed", { title: e.title, cover: e.cover, error: message });
    this.deps.notify("downloadFailed", e.title, message.slice(0, 140));
  }

  /** The entry of the running download, if any. */
  get active(): QueueEntry | null {
    return this.entries.find((e) => e.id === this.activeId) ?? null;
  }

  /** For tests and the view: whether an entry still exists and is not finished. */
  isOpen(id: string): boolean {
    const e = this.entries.find((x) => x.id === id);
    return !!e && !isFinished(e.status);
  }
}
