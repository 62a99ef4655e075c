// The Optimize state: created once by the root and kept until exit, so sources, settings, running jobs and
// their results survive view switches. It owns every command call and stored record of the view; the page
// reads its snapshot and calls its operations.
import {
  analyzeImages,
  optimizeTarget,
  optimizeUnits,
  previewOptimization,
  undoOptimize,
  type ImageAnalysis,
  type OptimizationPreview,
  type OptimizeFormat,
  type OptimizeResult,
  type OptimizeUnit,
} from "../api/optimize";
import { organizeCandidates, type OrganizeCandidate } from "../api/organize";
import { chooseFolder, libraryBytes, libraryHolds } from "../api/library";
import { cpuCount } from "../api/shell";
import type { AskConfirm } from "../controls/confirm";
import { plural } from "../controls/format";
import type { ToastKind } from "../controls/toasts";
import { baseName } from "../jobs/jobQueue";
import { errorText } from "../transport/errors";
import { optimizeImages, stopOptimizeJobs, type OptimizeProgress } from "./optimizeJob";
import { initialThreads, nextTimeLeft, recommendation, resultPercent, type TimeLeft } from "./estimate";
import {
  newRunId,
  PROFILE_LIMIT,
  readHistory,
  readProfiles,
  readSavings,
  readSizes,
  readThreads,
  runTitle,
  sameSettings,
  seriesSig,
  storeHistory,
  storeProfiles,
  storeSavings,
  storeSizes,
  storeThreads,
  withoutSaving,
  withRun,
  withSaving,
  type OptimizeProfile,
  type OptimizeRun,
  type Savings,
  type SeriesSize,
  type Sizes,
} from "./records";

export const PREVIEW_DELAY_MS = 400;
export const SIZES_PAUSE_MS = 30;
export const SIZES_BATCH = 20;

export interface Candidate extends OrganizeCandidate {
  optimized: boolean;
}

export interface QueueState {
  running: boolean;
  index: number;
  total: number;
  current: string;
}

export interface BatchSummary {
  series: number;
  files: number;
  images: number;
  failed: number;
  inputBytes: number;
  outputBytes: number;
  elapsedMs: number;
  cancelled: boolean;
  /** Where each series' copies went, in run order. */
  outputDirs: string[];
}

/** A series the state can measure or run: a library series as far as this view needs it. */
export interface SeriesRef {
  path?: string;
  title: string;
  mtime?: number;
  entries?: number;
}

export interface OptimizeSnapshot {
  format: OptimizeFormat;
  maxWidth: number;
  maxHeight: number;
  quality: number;
  grayscale: boolean;
  /** 0 until the cores are known and nothing is stored. */
  threads: number;
  cores: number;
  optPath: string;
  optRootPath: string;
  candidates: Candidate[];
  analysis: ImageAnalysis | null;
  preview: OptimizationPreview | null;
  previewing: boolean;
  units: OptimizeUnit[];
  unitsLoading: boolean;
  pickedUnits: ReadonlySet<string>;
  result: OptimizeResult | null;
  error: string;
  /** A folder Browse picked outside the library: refused, so nothing below follows from it. */
  refused: string;
  running: boolean;
  progress: OptimizeProgress | null;
  timeLeft: string;
  queue: QueueState;
  batch: BatchSummary | null;
  sizes: Sizes;
  sizesLoading: boolean;
  profiles: OptimizeProfile[];
  history: OptimizeRun[];
  savings: Savings;
}

export interface OptimizeDeps {
  toast: (text: string, kind: ToastKind) => void;
  askConfirm: AskConfirm;
  /** `outputDir` names the run's copies, so an undo can mark its entry. */
  logActivity: (kind: string, title: string, detail: string, outputDir?: string) => void;
  /** The copies in `outputDir` were removed: its entries no longer read as done. */
  undoneActivity?: (outputDir: string) => void;
  now?: () => number;
  pickFolder?: () => Promise<string>;
  /** Whether a folder lies in the library. */
  holds?: (path: string) => Promise<boolean>;
}

const IDLE_QUEUE: QueueState = { running: false, index: 0, total: 0, current: "" };
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export class OptimizeState {
  private snap: OptimizeSnapshot;
  private readonly listeners = new Set<() => void>();
  private readonly deps: Required<OptimizeDeps>;
  private library: readonly SeriesRef[] = [];
  private current: SeriesRef | null = null;
  private visible = false;
  private previewTimer: ReturnType<typeof setTimeout> | null = null;
  private previewSeq = 0;
  private unitsSeq = 0;
  private sizesRun = 0;
  private stopRequested = false;
  private time: TimeLeft = { ref: null, text: "" };

  constructor(deps: OptimizeDeps) {
    this.deps = {
      now: () => Date.now(),
      pickFolder: () => chooseFolder(),
      holds: libraryHolds,
      undoneActivity: () => {},
      ...deps,
    };
    this.snap = {
      format: "webp",
      maxWidth: 1600,
      maxHeight: 0,
      quality: 80,
      grayscale: false,
      threads: readThreads(),
      cores: 1,
      optPath: "",
      optRootPath: "",
      candidates: [],
      analysis: null,
      preview: null,
      previewing: false,
      units: [],
      unitsLoading: false,
      pickedUnits: new Set(),
      result: null,
      error: "",
      refused: "",
      running: false,
      progress: null,
      timeLeft: "",
      queue: IDLE_QUEUE,
      batch: null,
      sizes: {},
      sizesLoading: false,
      profiles: readProfiles(),
      history: readHistory(),
      savings: readSavings(),
    };
    void cpuCount().then((n) => this.set({ cores: n, threads: initialThreads(this.snap.threads, n) }));
  }

  // The store surface React subscribes to.
  readonly subscribe = (cb: () => void) => {
    this.listeners.add(cb);
    return () => void this.listeners.delete(cb);
  };
  readonly get = (): OptimizeSnapshot => this.snap;

  private set(patch: Partial<OptimizeSnapshot>): void {
    this.snap = { ...this.snap, ...patch };
    for (const cb of [...this.listeners]) cb();
  }

  /** Any single or multi-series run going on. */
  get busy(): boolean {
    return this.snap.running || this.snap.queue.running;
  }

  // What the root tells the state.
  setLibrary(series: readonly SeriesRef[]): void {
    if (series === this.library) return;
    this.library = series;
    this.restartSizes();
  }
  setCurrentSeries(series: SeriesRef | null): void {
    this.current = series;
  }
  /** Whether the Optimize or Share view is on screen: series are measured only meanwhile. */
  setVisible(on: boolean): void {
    if (on === this.visible) return;
    this.visible = on;
    this.restartSizes();
  }

  // Choosing the source.
  seedFromSeries(series: SeriesRef | null | undefined): void {
    if (this.snap.optPath || !series?.path) return;
    this.setSource(series.path);
    void this.analyze(series.path);
  }

  async chooseOptimizeFolder(): Promise<void> {
    let folder = "";
    try {
      folder = await this.deps.pickFolder();
    } catch (e) {
      console.warn("folder dialog failed:", errorText(e));
    }
    if (folder) await this.takeOptimizeFolder(folder);
  }

  /** A folder chosen as the source: refused outside the library, a library series as one, any other folder
   *  for the series in it or as it is. */
  async takeOptimizeFolder(folder: string): Promise<void> {
    // Refused at the choice: a run could never write its copies there.
    if (!(await this.deps.holds(folder))) {
      this.set({ refused: folder });
      return;
    }
    this.set({ refused: "" });
    // A library series is chosen as one, as from the list.
    if (this.library.some((s) => s.path === folder)) {
      this.set({ optRootPath: "", candidates: [] });
      this.chooseOptimizeCandidate({ path: folder });
      return;
    }
    this.set({ optRootPath: folder, result: null, error: "", analysis: null, preview: null });
    this.setSource(folder);
    let found: OrganizeCandidate[] = [];
    try {
      found = await organizeCandidates(folder);
    } catch {
      /* a folder that cannot be listed for series is analysed as it is */
    }
    if (this.snap.optRootPath !== folder) return;
    if (Array.isArray(found) && found.length > 0) {
      this.set({ candidates: found.map((c) => ({ ...c, optimized: false })) });
      this.setSource("");
      return;
    }
    this.set({ candidates: [] });
    await this.analyze(folder);
  }

  clearRefused(): void {
    this.set({ refused: "" });
  }

  chooseOptimizeCandidate(series: { path: string }): void {
    if (!series.path) return;
    this.set({ result: null, error: "", refused: "", preview: null });
    this.setSource(series.path);
    void this.analyze(series.path);
  }

  private setSource(path: string): void {
    const changed = path !== this.snap.optPath;
    this.set({ optPath: path });
    if (changed) {
      this.set({ pickedUnits: new Set() });
      this.loadUnits();
    }
    this.schedulePreview();
  }

  private async analyze(path: string): Promise<void> {
    try {
      const a = await analyzeImages(path);
      // An analysis of a source the user has left would describe the wrong folder.
      if (this.snap.optPath !== path) return;
      this.set({ analysis: a });
      this.applyRecommended(a);
    } catch (e) {
      if (this.snap.optPath === path) this.set({ error: errorText(e) });
    }
  }

  private loadUnits(): void {
    const path = this.snap.optPath;
    const seq = ++this.unitsSeq;
    if (!path) {
      this.set({ units: [], unitsLoading: false });
      return;
    }
    this.set({ unitsLoading: true });
    void optimizeUnits(path).then((units) => {
      if (seq === this.unitsSeq) this.set({ units, unitsLoading: false });
    });
  }

  // Settings.
  applyRecommended(a: ImageAnalysis | null = this.snap.analysis): void {
    const r = recommendation(a);
    if (r) this.setSettings(r);
  }
  setFormat = (format: OptimizeFormat) => this.setSettings({ format });
  setMaxWidth = (n: number) => this.setSettings({ maxWidth: n });
  setMaxHeight = (n: number) => this.setSettings({ maxHeight: n });
  setQuality = (n: number) => this.setSettings({ quality: n });
  setGrayscale = (on: boolean) => this.setSettings({ grayscale: on });
  applyProfile = (p: OptimizeProfile) =>
    this.setSettings({
      format: p.format === "avif" ? "avif" : "webp",
      maxWidth: p.width,
      maxHeight: p.height,
      quality: p.quality,
      grayscale: p.grayscale,
    });
  setThreads = (n: number) => {
    this.set({ threads: n });
    storeThreads(n);
  };
  setPickedUnits = (keys: Iterable<string>) => this.set({ pickedUnits: new Set(keys) });

  private setSettings(
    patch: Partial<Pick<OptimizeSnapshot, "format" | "maxWidth" | "maxHeight" | "quality" | "grayscale">>,
  ) {
    const s = this.snap;
    const changed = (Object.keys(patch) as (keyof typeof patch)[]).some((k) => patch[k] !== s[k]);
    this.set(patch);
    if (changed) this.schedulePreview();
  }

  /** The preview waits for the settings to rest, and only the latest request's answer counts. */
  private schedulePreview(): void {
    if (this.previewTimer) clearTimeout(this.previewTimer);
    this.previewTimer = null;
    const seq = ++this.previewSeq;
    if (!this.snap.optPath) {
      this.set({ preview: null, previewing: false });
      return;
    }
    this.set({ previewing: true });
    this.previewTimer = setTimeout(() => {
      this.previewTimer = null;
      const s = this.snap;
      previewOptimization(s.optPath, s).then(
        (preview) => seq === this.previewSeq && this.set({ preview, previewing: false }),
        () => seq === this.previewSeq && this.set({ preview: null, previewing: false }),
      );
    }, PREVIEW_DELAY_MS);
  }

  // Progress and time left.
  private onProgress = (p: OptimizeProgress): void => {
    this.time = nextTimeLeft(this.time, p, this.deps.now());
    this.set({ progress: p, timeLeft: this.time.text });
  };
  private clearProgress(): void {
    this.time = { ref: null, text: "" };
    this.set({ progress: null, timeLeft: "" });
  }

  private runArgs(path: string, only: string[] | null) {
    const s = this.snap;
    return {
      path,
      format: s.format,
      maxWidth: s.maxWidth,
      maxHeight: s.maxHeight,
      quality: s.quality,
      grayscale: s.grayscale,
      threads: Math.max(1, s.threads),
      only,
      onProgress: this.onProgress,
    };
  }

  // Records of a finished run, each changed in memory and stored whole at once.
  private record(path: string, title: string, r: OptimizeResult, partKeys: string[]): void {
    const now = this.deps.now();
    const savings = withSaving(this.snap.savings, path, r, partKeys.length ? partKeys.join("|") : null, now);
    if (savings !== this.snap.savings) {
      storeSavings(savings);
      this.set({ savings });
    }
    if (r.cancelled || !r.output_dir) return;
    const s = this.snap;
    const run: OptimizeRun = {
      id: newRunId(now),
      title: runTitle(path, title),
      path,
      outputDir: r.output_dir,
      format: s.format,
      quality: s.quality,
      grayscale: s.grayscale,
      files: r.files,
      picked: partKeys.length,
      inputBytes: r.input_bytes,
      outputBytes: r.output_bytes,
      at: now,
    };
    const history = withRun(s.history, run);
    storeHistory(history);
    this.set({ history });
  }

  private announce(r: OptimizeResult): void {
    const { toast } = this.deps;
    if (r.cancelled) {
      toast(`Optimize stopped · ${r.files} done. Press Optimize to resume.`, "info");
      return;
    }
    if (!r.files) return;
    const pct = resultPercent(r.input_bytes, r.output_bytes);
    const files = `${r.files} ${plural(r.files, "file")}`;
    const kept = r.failed > 0 ? ` · ${r.failed} ${plural(r.failed, "page")} kept as-is (couldn't decode)` : "";
    toast(`Optimized ${files} · copies ${pct}% smaller, originals kept${kept}.`, r.failed > 0 ? "info" : "success");
    const name = baseName(this.snap.optPath) || this.current?.title || "Images";
    this.deps.logActivity("optimize", name, `${files} · copies ${pct}% smaller`, r.output_dir);
  }

  /** The title a library series or a candidate gives the folder, if any. */
  private titleOf(path: string): string {
    const lib = this.library.find((s) => s.path === path || this.snap.sizes[s.path ?? ""]?.target.dir === path);
    return lib?.title ?? this.snap.candidates.find((c) => c.path === path)?.title ?? "";
  }

  // Running.
  async runOptimize(): Promise<void> {
    const path = this.snap.optPath;
    if (!path || this.snap.running) return;
    const keys = [...this.snap.pickedUnits].sort();
    this.time = { ref: null, text: "" };
    this.set({
      running: true,
      result: null,
      error: "",
      progress: { done: 0, total: 0, label: "Starting…" },
      timeLeft: "",
    });
    try {
      const r = await optimizeImages(this.runArgs(path, keys.length ? keys : null));
      this.set({ result: r });
      this.record(path, this.titleOf(path), r, keys);
      if (this.snap.optPath === path) this.loadUnits();
      this.announce(r);
    } catch (e) {
      this.set({ error: errorText(e) });
    } finally {
      this.set({ running: false });
      this.clearProgress();
    }
  }

  stopOptimize(): void {
    void stopOptimizeJobs();
  }

  cancelQueue(): void {
    this.stopRequested = true;
    void stopOptimizeJobs();
  }

  /** Every candidate of the browsed folder not optimised since the start, one after another. */
  runOptimizeAll(): Promise<void> {
    const todo = this.snap.candidates.filter((c) => !c.optimized);
    return this.runMany(
      todo.map((c) => ({ title: c.title, path: c.path, dir: c.path })),
      false,
    );
  }

  /** The ticked library series, each on its optimisation folder; one failure does not stop the others. */
  runOptimizeSelected(series: readonly { title: string; path: string; dir?: string }[]): Promise<void> {
    if (this.snap.running) return Promise.resolve();
    return this.runMany(
      series.map((s) => ({ title: s.title, path: s.path, dir: s.dir || s.path })),
      true,
    );
  }

  private async runMany(list: { title: string; path: string; dir: string }[], selected: boolean): Promise<void> {
    if (list.length === 0 || this.snap.queue.running) return;
    this.stopRequested = false;
    const started = this.deps.now();
    const total = {
      series: 0,
      files: 0,
      images: 0,
      failed: 0,
      inputBytes: 0,
      outputBytes: 0,
      outputDirs: [] as string[],
    };
    const failures: string[] = [];
    this.set({ queue: { running: true, index: 0, total: list.length, current: "" }, error: "", batch: null });
    const runOne = async (path: string, title: string) => {
      const r = await optimizeImages(this.runArgs(path, null));
      total.series++;
      total.files += r.files;
      total.images += r.images;
      total.failed += r.failed;
      total.inputBytes += r.input_bytes;
      total.outputBytes += r.output_bytes;
      if (r.output_dir) total.outputDirs.push(r.output_dir);
      this.record(path, title, r, []);
      this.deps.logActivity("optimize", title, "Optimized", r.output_dir);
    };
    try {
      for (const [i, s] of list.entries()) {
        if (this.stopRequested) break;
        this.set({ queue: { running: true, index: i + 1, total: list.length, current: s.title } });
        if (selected) this.onProgress({ done: 0, total: 0, label: s.title });
        if (!selected) {
          try {
            await runOne(s.dir, s.title);
          } catch (e) {
            this.set({ error: errorText(e) });
            break;
          }
          this.set({
            candidates: this.snap.candidates.map((c) => (c.path === s.path ? { ...c, optimized: true } : c)),
          });
          continue;
        }
        try {
          await runOne(s.dir, s.title);
        } catch (e) {
          const text = errorText(e);
          if (s.dir !== s.path && /not a folder/i.test(text)) {
            try {
              await runOne(s.path, s.title);
              continue;
            } catch (e2) {
              failures.push(`${s.title}: ${errorText(e2)}`);
              continue;
            }
          }
          failures.push(`${s.title}: ${text}`);
        }
      }
      if (total.series > 0) {
        const cancelled = this.stopRequested;
        this.set({ batch: { ...total, elapsedMs: this.deps.now() - started, cancelled } });
        this.deps.toast(
          `Optimized ${total.series} series${cancelled ? " (cancelled)" : ""}.`,
          failures.length ? "info" : "success",
        );
      }
      if (failures.length)
        this.set({
          error: [
            `${failures.length} series stopped with an error — press Optimize again to resume where it left off.`,
            ...failures,
          ].join("\n"),
        });
    } finally {
      this.set({ queue: IDLE_QUEUE });
      this.clearProgress();
    }
  }

  // Undo.
  async undoLastOptimize(): Promise<void> {
    const r = this.snap.result;
    if (!r?.output_dir) return;
    try {
      await undoOptimize(r.output_dir);
    } catch (e) {
      this.set({ error: errorText(e) });
      return;
    }
    const source = this.snap.optPath;
    const history = this.snap.history.filter((h) => h.outputDir !== r.output_dir);
    storeHistory(history);
    const savings = withoutSaving(this.snap.savings, [source]);
    storeSavings(savings);
    this.set({ history, savings, result: null, candidates: this.unmark([source]) });
    this.deps.undoneActivity(r.output_dir);
    this.loadUnits();
    this.deps.toast("Optimized output removed.", "info");
  }

  async undoOptimizeHistory(run: OptimizeRun): Promise<void> {
    try {
      await undoOptimize(run.outputDir);
    } catch (e) {
      this.set({ error: errorText(e) });
      return;
    }
    const gone = this.snap.history.filter((h) => h.outputDir === run.outputDir);
    const paths = gone.map((h) => h.path);
    const history = this.snap.history.filter((h) => h.outputDir !== run.outputDir);
    storeHistory(history);
    const savings = withoutSaving(this.snap.savings, paths);
    storeSavings(savings);
    const result = this.snap.result?.output_dir === run.outputDir ? null : this.snap.result;
    this.set({ history, savings, result, candidates: this.unmark(paths) });
    this.deps.undoneActivity(run.outputDir);
    this.loadUnits();
    this.deps.toast("Optimized output removed.", "info");
  }

  private unmark(paths: string[]): Candidate[] {
    const set = new Set(paths);
    return this.snap.candidates.map((c) => (set.has(c.path) && c.optimized ? { ...c, optimized: false } : c));
  }

  // Profiles.
  private matchingProfile(): OptimizeProfile | undefined {
    return this.snap.profiles.find((p) => sameSettings(p, this.snap));
  }

  async saveOptimizeProfile(): Promise<void> {
    const same = this.matchingProfile();
    if (same) {
      this.deps.toast(`These settings are already saved as “${same.name}”.`, "info");
      return;
    }
    const answer = await this.deps.askConfirm({
      eyebrow: "Save profile",
      title: "Name this profile",
      body: "Save the current format, size, quality and grayscale setting as a reusable profile.",
      input: { placeholder: "e.g. Best quality" },
      okLabel: "Save",
    });
    const name = typeof answer === "string" ? answer.trim() : "";
    if (!name) return;
    const again = this.matchingProfile();
    if (again) {
      this.deps.toast(`These settings are already saved as “${again.name}”.`, "info");
      return;
    }
    const s = this.snap;
    const profile: OptimizeProfile = {
      id: String(this.deps.now()),
      name,
      format: s.format,
      width: s.maxWidth,
      height: s.maxHeight,
      quality: s.quality,
      grayscale: s.grayscale,
    };
    const profiles = [profile, ...s.profiles].slice(0, PROFILE_LIMIT);
    storeProfiles(profiles);
    this.set({ profiles });
  }

  deleteOptimizeProfile(id: string): void {
    const profiles = this.snap.profiles.filter((p) => p.id !== id);
    storeProfiles(profiles);
    this.set({ profiles });
  }

  // Series sizes: measured one at a time while the view is shown, kept under each series' signature.
  private restartSizes(): void {
    const run = ++this.sizesRun;
    if (!this.visible) {
      if (this.snap.sizesLoading) this.set({ sizesLoading: false });
      return;
    }
    void this.measureSizes(run);
  }

  private async measureSizes(run: number): Promise<void> {
    const known = this.snap.sizes;
    const stored = readSizes();
    const taken: Sizes = {};
    const todo: { path: string; sig: string }[] = [];
    for (const s of this.library) {
      if (!s.path) continue;
      const sig = seriesSig(s);
      if (known[s.path] && known[s.path].sig === sig) continue;
      const kept = stored[s.path];
      if (kept && kept.sig !== "" && kept.sig === sig) taken[s.path] = kept;
      else todo.push({ path: s.path, sig });
    }
    if (Object.keys(taken).length) this.set({ sizes: { ...this.snap.sizes, ...taken } });
    if (todo.length === 0) return;
    this.set({ sizesLoading: true });
    let batch: Sizes = {};
    const flush = () => {
      if (Object.keys(batch).length === 0) return;
      this.set({ sizes: { ...this.snap.sizes, ...batch } });
      storeSizes(batch);
      batch = {};
    };
    for (const { path, sig } of todo) {
      if (run !== this.sizesRun) break;
      let entry: SeriesSize;
      try {
        const [bytes, target] = await Promise.all([libraryBytes(path), optimizeTarget(path)]);
        entry = { sig, bytes: Number(bytes) || 0, target };
      } catch {
        entry = { sig: "", bytes: 0, target: { dir: path, volumes: 0 } };
      }
      batch[path] = entry;
      if (Object.keys(batch).length >= SIZES_BATCH) flush();
      await sleep(SIZES_PAUSE_MS);
    }
    flush();
    if (run === this.sizesRun) this.set({ sizesLoading: false });
  }
}
