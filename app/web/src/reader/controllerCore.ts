// The reader controller's core: its state and subscribers, the root's inputs and the opening of a series, the
// page results it fetches, caches and fetches ahead, and the progress it writes (at once or throttled).
import { loadLook, readAutoTurnSecs, readSpreadsSolo } from "./prefs";
import { spreadStart, spreadStep } from "./spreads";
import type { ChapterInfo, ReaderMode, ReaderPageResult, ReaderSeries } from "./types";
import { UNREADABLE_TEXT } from "../library/volumeRows";
import {
  AHEAD,
  CACHE_LIMIT,
  errorText,
  PREVIEW_TOTAL,
  PROGRESS_THROTTLE_MS,
  type ReaderDeps,
  type ReaderInputs,
  type ReaderState,
} from "./controllerTypes";

interface Write {
  series: ReaderSeries;
  chapter: number;
  page: number;
  total: number;
}

const EMPTY_INPUTS: ReaderInputs = {
  cur: null,
  volumeOptions: [],
  view: "",
  keysActive: false,
  setView: () => {},
  updateSeries: () => {},
};

export abstract class ReaderCore {
  protected state: ReaderState;
  protected listeners = new Set<() => void>();
  protected inputs: ReaderInputs = EMPTY_INPUTS;
  protected cache = new Map<string, ReaderPageResult>();
  protected inflight = new Map<string, Promise<ReaderPageResult | null>>();
  protected landscape = new Map<number, boolean[]>();
  protected generation = 0;
  protected opening = 0;
  protected pendingOpen: { chapterIndex: number; pageIndex: number } | null = null;
  protected openedFor: { id: string; path: string } | null = null;
  protected lookKey: string | null = null;
  protected lastPath: string | null = null;
  protected chaptersLoading = false;
  protected pendingWrite: Write | null = null;
  protected lastThrottledWrite = -Infinity;
  protected writeTimer: ReturnType<typeof setTimeout> | null = null;
  /** The reader's own layout while a room imposes another; never stored. */
  protected ownLayout: ReaderMode | null = null;

  constructor(protected deps: ReaderDeps) {
    this.state = {
      reader: null,
      readerNext: null,
      readerChapters: [],
      ...loadLook(""),
      spreadsSolo: readSpreadsSolo(),
      autoTurn: false,
      autoTurnSecs: readAutoTurnSecs(),
      autoTurnTick: 0,
      readerLoading: false,
      readerError: "",
      roomLayout: null,
      readerErrorChapter: null,
      readerFullscreen: false,
      webtoonSeek: { page: 0, nonce: 0 },
      page: 1,
      previewTotal: PREVIEW_TOTAL,
    };
  }

  // ---- store ----

  getState = (): ReaderState => this.state;

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  protected set(patch: Partial<ReaderState>): void {
    this.state = { ...this.state, ...patch };
    for (const fn of [...this.listeners]) fn();
    this.rearmAutoTurn();
  }

  protected get isReader(): boolean {
    return this.inputs.view === "reader";
  }

  protected get mode(): ReaderMode {
    return this.state.readerMode;
  }

  // ---- inputs and the opening ----

  /** Takes the root's inputs; opens the reader when it is entered or its series changes. */
  sync(inputs: ReaderInputs): void {
    const prev = this.inputs;
    this.inputs = inputs;
    const key = this.deps.seriesKey(inputs.cur);
    if (key !== this.lookKey) {
      this.lookKey = key;
      const look = loadLook(key);
      const imposed = this.state.roomLayout;
      // A room's layout outlives the series' own: the series' layout becomes the one to restore.
      if (imposed && look.readerMode !== "webtoon") {
        this.ownLayout = look.readerMode;
        look.readerMode = imposed;
      }
      this.set(look);
    }
    const cur = inputs.cur;
    const wasReader = prev.view === "reader";
    if (wasReader && !this.isReader) {
      this.flushProgress();
      this.openedFor = null;
      if (this.state.autoTurn) this.set({ autoTurn: false });
    }
    if (!this.isReader || !this.deps.desktop || !cur?.path) {
      this.rearmAutoTurn();
      return;
    }
    const same = this.openedFor && this.openedFor.id === cur.id && this.openedFor.path === cur.path;
    if (!same) void this.open(cur, cur.path);
    else this.rearmAutoTurn();
  }

  protected async open(cur: ReaderSeries, path: string): Promise<void> {
    this.openedFor = { id: cur.id, path };
    const token = ++this.opening;
    this.chaptersLoading = true;
    this.landscape.clear();
    // Another series' page must never stay on screen while this one loads.
    if (this.lastPath !== path)
      this.set({ reader: null, readerNext: null, readerChapters: [], readerError: "", readerErrorChapter: null });
    this.lastPath = path;
    let chapters: ChapterInfo[];
    try {
      chapters = (await this.deps.readerChapters(path)) ?? [];
    } catch {
      chapters = [];
    }
    if (token !== this.opening) return;
    this.chaptersLoading = false;
    this.set({ readerChapters: Array.isArray(chapters) ? chapters : [] });
    // The list may have changed since the progress was made: it follows its chapters first.
    const moved = Array.isArray(chapters) ? (this.deps.followChapters?.(cur, chapters) ?? null) : null;
    const pos = this.jumpFor(cur) ?? this.pendingOpen ?? moved ?? this.deps.resumePosition(cur);
    this.pendingOpen = null;
    void this.openReaderPage(pos.chapterIndex, pos.pageIndex);
  }

  // ---- page results ----

  /** A page result from the cache, else from the back end (stored, and its image loaded off-screen). */
  getReaderPage = (path: string, chapter: number, page: number): Promise<ReaderPageResult | null> => {
    const key = `${path}::${chapter}::${page}`;
    const hit = this.cache.get(key);
    if (hit) return Promise.resolve(hit);
    const running = this.inflight.get(key);
    if (running) return running;
    const p = this.deps
      .readerPage(path, chapter, page)
      .then((r) => {
        if (r) {
          this.cache.set(key, r);
          if (this.cache.size > CACHE_LIMIT) this.cache.delete(this.cache.keys().next().value!);
          if (r.src) this.deps.preloadImage(r.src);
        }
        return r;
      })
      .finally(() => this.inflight.delete(key));
    this.inflight.set(key, p);
    return p;
  };

  /** The cached result for a key, without asking (tests and the spread's second page). */
  cached(path: string, chapter: number, page: number): ReaderPageResult | undefined {
    return this.cache.get(`${path}::${chapter}::${page}`);
  }

  protected async landscapeMap(path: string, chapter: number): Promise<boolean[] | null> {
    const known = this.landscape.get(chapter);
    if (known) return known;
    try {
      const m = await this.deps.chapterPageLandscape(path, chapter);
      if (Array.isArray(m) && m.length > 0) {
        this.landscape.set(chapter, m);
        return m;
      }
    } catch {
      /* no landscape alignment */
    }
    return null;
  }

  protected get solo(): boolean {
    return this.state.spreadsSolo && this.mode === "double";
  }

  openReaderPage = async (chapter = 0, page = 0): Promise<void> => {
    const series = this.inputs.cur;
    if (!series?.path || !this.deps.desktop) return;
    const path = series.path;
    // The generation is raised before anything is awaited, so the newest open always wins.
    const gen = ++this.generation;
    const current = () => gen === this.generation;
    this.set({ readerLoading: true, readerError: "" });
    try {
      let map: boolean[] | null = null;
      if (this.solo) {
        map = await this.landscapeMap(path, chapter);
        if (!current()) return;
        if (map) page = spreadStart(map, Math.max(0, Math.min(page, map.length - 1)));
      }
      const r = await this.getReaderPage(path, chapter, page);
      if (!current()) return;
      if (!r) {
        this.set({ reader: null, readerNext: null });
        return;
      }
      if (map && r.chapter_index !== chapter) map = null;
      const wantsNext =
        this.mode === "double" && r.page_index + 1 < r.total_pages && (!map || spreadStep(map, r.page_index) === 2);
      const nextCached = wantsNext ? this.cached(path, r.chapter_index, r.page_index + 1) : undefined;
      this.set({
        reader: r,
        readerNext: nextCached ?? null,
        readerErrorChapter: null,
        webtoonSeek: { page: r.page_index, nonce: this.deps.now() },
      });
      const second = wantsNext && !nextCached ? this.getReaderPage(path, r.chapter_index, r.page_index + 1) : null;
      this.prefetch(path, r, current);
      this.writeNow({ series, chapter: r.chapter_index, page: r.page_index, total: r.total_pages });
      if (second) {
        let next: ReaderPageResult | null = null;
        try {
          next = await second;
        } catch {
          next = null;
        }
        if (current()) this.set({ readerNext: next });
      }
    } catch (e) {
      if (current())
        this.set({
          reader: null,
          readerNext: null,
          readerError: this.failure(chapter, e),
          readerErrorChapter: chapter,
        });
    } finally {
      if (current()) this.set({ readerLoading: false });
    }
  };

  /** A chapter listed without pages gets the sentence its tile shows; anything else the back end's. */
  protected failure(chapter: number, e: unknown): string {
    const info = this.state.readerChapters.find((c) => c.index === chapter);
    return info && info.page_count === 0 ? `${info.label} — ${UNREADABLE_TEXT}` : errorText(e);
  }

  /** Leaves a chapter that could not be opened for its neighbour; answers whether there was one. */
  protected leaveFailed(step: 1 | -1, page: (chapter: number) => number): boolean {
    const failed = this.state.readerErrorChapter;
    if (this.state.reader || failed === null) return false;
    const to = failed + step;
    if (to >= 0 && to < this.state.readerChapters.length) void this.openReaderPage(to, page(to));
    return true;
  }

  protected prefetch(path: string, r: ReaderPageResult, current: () => boolean): void {
    const s = this.mode === "double" ? 2 : 1;
    const want: [number, number][] = [];
    for (let k = 1; k <= AHEAD; k++) {
      const p = r.page_index + (s - 1) + k;
      if (p < r.total_pages) want.push([r.chapter_index, p]);
    }
    if (r.page_index > 0) want.push([r.chapter_index, r.page_index - 1]);
    if (r.chapter_index + 1 < r.total_chapters && r.total_pages - (r.page_index + s) <= AHEAD)
      want.push([r.chapter_index + 1, 0]);
    for (const [c, p] of want) {
      if (!current()) return;
      this.getReaderPage(path, c, p).catch(() => {});
    }
  }

  // ---- progress ----

  protected write(w: Write): void {
    const read = this.deps.recordPage(w.series, w.chapter, w.page, w.total);
    const patch: Partial<ReaderSeries> = { lastChapterIndex: w.chapter, lastPageIndex: w.page };
    if (typeof read === "number") patch.read = Math.max(w.series.read ?? 0, read);
    this.inputs.updateSeries(w.series.id, patch);
  }

  protected cancelPendingWrite(): void {
    this.pendingWrite = null;
    if (this.writeTimer) clearTimeout(this.writeTimer);
    this.writeTimer = null;
  }

  protected writeNow(w: Write): void {
    this.cancelPendingWrite();
    this.write(w);
  }

  protected writeThrottled(w: Write): void {
    this.pendingWrite = w;
    const since = this.deps.now() - this.lastThrottledWrite;
    if (since >= PROGRESS_THROTTLE_MS) this.flushProgress();
    else if (!this.writeTimer) this.writeTimer = setTimeout(() => this.flushProgress(), PROGRESS_THROTTLE_MS - since);
  }

  /** Performs the pending throttled write now, if there is one. */
  flushProgress = (): void => {
    const w = this.pendingWrite;
    this.cancelPendingWrite();
    if (!w) return;
    this.lastThrottledWrite = this.deps.now();
    this.write(w);
  };

  reportWebtoonPage = (page: number): void => {
    const r = this.state.reader;
    const series = this.inputs.cur;
    if (!r || !series || page === r.page_index) return;
    this.set({ reader: { ...r, page_index: page } });
    this.writeThrottled({ series, chapter: r.chapter_index, page, total: r.total_pages });
  };

  reportBookPage = (chapter: number, page: number): void => {
    const r = this.state.reader;
    const series = this.inputs.cur;
    if (!r || !series) return;
    if (r.chapter_index === chapter && r.page_index === page) return;
    const info = this.state.readerChapters.find((c) => c.index === chapter);
    const total = info?.page_count || r.total_pages || 1;
    this.set({
      reader: {
        ...r,
        chapter_index: chapter,
        chapter_label: info?.label ?? r.chapter_label,
        page_index: page,
        total_pages: total,
      },
      readerNext: null,
    });
    this.writeThrottled({ series, chapter, page, total });
  };

  /** Rearms the auto-turn timer after any change. */
  protected abstract rearmAutoTurn(): void;

  /** The jump an opening by title asked for, when it is this series. */
  protected abstract jumpFor(cur: ReaderSeries): { chapterIndex: number; pageIndex: number } | null;
}
