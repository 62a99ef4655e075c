// The reading position of the current series: which page results are shown, what is fetched ahead, when
// progress is written, auto-turn and the reader's keys. One instance lives for the whole run; it acts only
// while the reader view is shown.
import {
  globalMode,
  loadLook,
  normalizeAutoTurnSecs,
  readAutoTurnSecs,
  readSeriesPrefs,
  readSpreadsSolo,
  writeSeriesPrefs,
  zoomInRange,
  type BubbleOrder,
  type ReaderLook,
} from "./prefs";
import { spreadStart, spreadStep } from "./spreads";
import type {
  BookNav,
  ChapterInfo,
  ReaderDirection,
  ReaderFit,
  ReaderMode,
  ReaderPageResult,
  ReaderSeries,
  Seek,
  VolumeOption,
} from "./types";
import { writeFlag, writeText } from "../store/storage";
import { UNREADABLE_TEXT } from "../library/volumeRows";
import { READER_KEYS } from "../store/keys";
import { titleKeyOf } from "../library/titleKey";
import { withParam } from "./url";

export const CACHE_LIMIT = 36;
export const AHEAD = 3;
export const PROGRESS_THROTTLE_MS = 300;
export const SCROLL_STEP = 0.85;
export const PREVIEW_TOTAL = 20;
/** Past any chapter's end: the back end clamps it to the last page. */
const LAST_PAGE = 999999;

/** The back end and the library model, as the controller uses them. */
export interface ReaderDeps {
  desktop: boolean;
  readerPage(path: string, chapterIndex: number, pageIndex: number): Promise<ReaderPageResult | null>;
  readerChapters(path: string): Promise<ChapterInfo[]>;
  chapterPageLandscape(path: string, chapterIndex: number): Promise<boolean[]>;
  /** Records a page seen; answers the series' read count afterwards. */
  recordPage(series: ReaderSeries, chapter: number, page: number, total: number): number | undefined;
  rememberedPage(series: ReaderSeries, chapter: number): number | null | undefined;
  resumePosition(series: ReaderSeries): { chapterIndex: number; pageIndex: number };
  seriesKey(series: ReaderSeries | null): string;
  /** Starts loading an image off-screen so the web view has it cached. */
  preloadImage(src: string): void;
  setFullscreen(on: boolean): Promise<void>;
  windowHidden(): boolean;
  now(): number;
}

/** What the root hands the controller on every render. */
export interface ReaderInputs {
  cur: ReaderSeries | null;
  volumeOptions: VolumeOption[];
  view: string;
  keysActive: boolean;
  setView: (id: string) => void;
  /** Applies the position just written to the series' library entry. */
  updateSeries: (id: string, patch: Partial<ReaderSeries>) => void;
  /** The library's series and how one is shown in the reader, for opening a series by title. */
  library?: readonly ReaderSeries[];
  showSeries?: (series: ReaderSeries) => void;
}

/** Where the open reader stands (in two-page spreads, the spread's first page). */
export interface ReaderPosition {
  series: string;
  chapter: number;
  label: string;
  page: number;
}

/** A series to open by title, at a volume number or a chapter index. */
export interface OpenRequest {
  series: string;
  volume?: number | null;
  chapter?: number | null;
}

/** A page layout a room imposes on every reader; null releases it. */
export type RoomLayout = "single" | "double" | null;

/** What turns the page instead of the reader (a room where everyone says when they are done). */
export type NextOverride = () => boolean;

export interface ReaderState extends ReaderLook {
  reader: ReaderPageResult | null;
  readerNext: ReaderPageResult | null;
  readerChapters: ChapterInfo[];
  spreadsSolo: boolean;
  autoTurn: boolean;
  autoTurnSecs: number;
  autoTurnTick: number;
  readerLoading: boolean;
  readerError: string;
  /** The layout a room imposes, while it does. */
  roomLayout: RoomLayout;
  /** The chapter the error belongs to: shown as the current one, and the arrows leave it. */
  readerErrorChapter: number | null;
  readerFullscreen: boolean;
  webtoonSeek: Seek;
  page: number;
  previewTotal: number;
}

interface Write {
  series: ReaderSeries;
  chapter: number;
  page: number;
  total: number;
}

export interface KeyLike {
  key: string;
  altKey?: boolean;
  ctrlKey?: boolean;
  metaKey?: boolean;
  target?: EventTarget | null;
  defaultPrevented?: boolean;
  preventDefault?: () => void;
}

export const errorText = (e: unknown): string =>
  typeof e === "string" ? e : e instanceof Error ? e.message : String(e ?? "");

const isField = (t: EventTarget | null | undefined): boolean => {
  const el = t as HTMLElement | null | undefined;
  const tag = el?.tagName;
  return tag === "INPUT" || tag === "SELECT" || tag === "TEXTAREA" || !!el?.isContentEditable;
};

const EMPTY_INPUTS: ReaderInputs = {
  cur: null,
  volumeOptions: [],
  view: "",
  keysActive: false,
  setView: () => {},
  updateSeries: () => {},
};

export class ReaderController {
  private state: ReaderState;
  private listeners = new Set<() => void>();
  private inputs: ReaderInputs = EMPTY_INPUTS;
  private cache = new Map<string, ReaderPageResult>();
  private inflight = new Map<string, Promise<ReaderPageResult | null>>();
  private landscape = new Map<number, boolean[]>();
  private generation = 0;
  private opening = 0;
  private pendingOpen: { chapterIndex: number; pageIndex: number } | null = null;
  private openedFor: { id: string; path: string } | null = null;
  private lookKey: string | null = null;
  private lastPath: string | null = null;
  private chaptersLoading = false;
  private pendingWrite: Write | null = null;
  private lastThrottledWrite = -Infinity;
  private writeTimer: ReturnType<typeof setTimeout> | null = null;
  private autoTimer: ReturnType<typeof setTimeout> | null = null;
  private autoSignature = "";
  /** The page area's scroll container, set by the page display. */
  scrollEl: HTMLElement | null = null;
  /** The book navigator, set by the page display while book mode is on. */
  bookNav: BookNav | null = null;
  /** A room's claim on the next-page action; answers true when it took the press. */
  nextOverride: NextOverride | null = null;
  /** The reader's own layout while a room imposes another; never stored. */
  private ownLayout: ReaderMode | null = null;
  /** A series opened by title jumps here once its chapters are listed. */
  private pendingJump: { id: string; volume: number | null; chapter: number | null } | null = null;
  /** The open reader view's own choices (layout and book mode carry its rules); none while it is closed. */
  viewChoices: { chooseLayout(m: ReaderMode): void; setBook(on: boolean | null): void; bookActive: boolean } | null =
    null;

  constructor(private deps: ReaderDeps) {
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

  private set(patch: Partial<ReaderState>): void {
    this.state = { ...this.state, ...patch };
    for (const fn of [...this.listeners]) fn();
    this.rearmAutoTurn();
  }

  private get isReader(): boolean {
    return this.inputs.view === "reader";
  }

  private get mode(): ReaderMode {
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

  private async open(cur: ReaderSeries, path: string): Promise<void> {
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
    const pos = this.jumpFor(cur) ?? this.pendingOpen ?? this.deps.resumePosition(cur);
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

  private async landscapeMap(path: string, chapter: number): Promise<boolean[] | null> {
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

  private get solo(): boolean {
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
  private failure(chapter: number, e: unknown): string {
    const info = this.state.readerChapters.find((c) => c.index === chapter);
    return info && info.page_count === 0 ? `${info.label} — ${UNREADABLE_TEXT}` : errorText(e);
  }

  /** Leaves a chapter that could not be opened for its neighbour; answers whether there was one. */
  private leaveFailed(step: 1 | -1, page: (chapter: number) => number): boolean {
    const failed = this.state.readerErrorChapter;
    if (this.state.reader || failed === null) return false;
    const to = failed + step;
    if (to >= 0 && to < this.state.readerChapters.length) void this.openReaderPage(to, page(to));
    return true;
  }

  private prefetch(path: string, r: ReaderPageResult, current: () => boolean): void {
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

  private write(w: Write): void {
    const read = this.deps.recordPage(w.series, w.chapter, w.page, w.total);
    const patch: Partial<ReaderSeries> = { lastChapterIndex: w.chapter, lastPageIndex: w.page };
    if (typeof read === "number") patch.read = Math.max(w.series.read ?? 0, read);
    this.inputs.updateSeries(w.series.id, patch);
  }

  private cancelPendingWrite(): void {
    this.pendingWrite = null;
    if (this.writeTimer) clearTimeout(this.writeTimer);
    this.writeTimer = null;
  }

  private writeNow(w: Write): void {
    this.cancelPendingWrite();
    this.write(w);
  }

  private writeThrottled(w: Write): void {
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

  // ---- navigation ----

  private remembered(chapter: number): number {
    const cur = this.inputs.cur;
    const p = cur ? this.deps.rememberedPage(cur, chapter) : null;
    return typeof p === "number" && p >= 0 ? p : 0;
  }

  openReaderAt = (chapter: number, page?: number | null): void => {
    const pos = { chapterIndex: chapter, pageIndex: page ?? this.remembered(chapter) };
    const cur = this.inputs.cur;
    const shown = this.isReader && cur && this.openedFor?.id === cur.id && this.openedFor.path === cur.path;
    // While the opening still loads the chapter list, it takes this position instead of the resume one.
    if (shown && !this.chaptersLoading) {
      void this.openReaderPage(pos.chapterIndex, pos.pageIndex);
      return;
    }
    this.pendingOpen = pos;
    this.inputs.setView("reader");
  };

  openReaderVolume = (start: number): void => {
    const cur = this.inputs.cur;
    const later = this.inputs.volumeOptions.map((v) => v.startIndex).filter((s) => s > start);
    const next = later.length ? Math.min(...later) : Infinity;
    const L = cur?.lastChapterIndex ?? 0;
    const P = cur?.lastPageIndex ?? 0;
    if (start <= L && L < next && (L > start || P > 0)) this.openReaderAt(L, P);
    else this.openReaderAt(start);
  };

  goReader = (): void => this.inputs.setView("reader");

  chooseReaderChapter = (chapter: number): void => void this.openReaderPage(chapter, 0);

  chooseReaderVolume = (n: number | string): void => {
    const v = this.inputs.volumeOptions.find((o) => String(o.n) === String(n));
    if (v) void this.openReaderPage(v.startIndex, 0);
  };

  private get book(): boolean {
    return !!this.bookNav?.isBook && this.mode !== "webtoon";
  }

  private knownMap(chapter: number): boolean[] | null {
    return this.solo ? (this.landscape.get(chapter) ?? null) : null;
  }

  private stepAt(r: ReaderPageResult): number {
    const map = this.knownMap(r.chapter_index);
    if (map) return spreadStep(map, r.page_index);
    return this.mode === "double" ? 2 : 1;
  }

  /** The next-page action: a room may take the press instead (see `nextOverride`). */
  nextReaderPage = (): void => {
    if (this.nextOverride?.()) return;
    this.turnNext();
  };

  /** Turns to the next page whatever a room says (the host's reader on the room's turn). */
  turnNext = (): void => {
    if (this.book) return this.bookNav!.flipNext();
    if (this.state.readerLoading || this.leaveFailed(1, () => 0)) return;
    const r = this.state.reader;
    if (!r) return this.set({ page: Math.min(PREVIEW_TOTAL, this.state.page + 1) });
    const hasNext = r.chapter_index + 1 < r.total_chapters;
    if (this.mode === "webtoon") {
      if (hasNext) void this.openReaderPage(r.chapter_index + 1, 0);
      return;
    }
    const step = this.stepAt(r);
    if (r.page_index + step < r.total_pages) void this.openReaderPage(r.chapter_index, r.page_index + step);
    else if (hasNext) void this.openReaderPage(r.chapter_index + 1, 0);
  };

  prevReaderPage = (): void => {
    if (this.book) return this.bookNav!.flipPrev();
    if (this.state.readerLoading || this.leaveFailed(-1, () => LAST_PAGE)) return;
    const r = this.state.reader;
    if (!r) return this.set({ page: Math.max(1, this.state.page - 1) });
    const hasPrev = r.chapter_index > 0;
    if (this.mode === "webtoon") {
      if (hasPrev) void this.openReaderPage(r.chapter_index - 1, 0);
      return;
    }
    if (r.page_index === 0) {
      if (hasPrev) void this.openReaderPage(r.chapter_index - 1, LAST_PAGE);
      return;
    }
    const map = this.knownMap(r.chapter_index);
    if (map) void this.openReaderPage(r.chapter_index, spreadStart(map, r.page_index - 1));
    else void this.openReaderPage(r.chapter_index, Math.max(0, r.page_index - (this.mode === "double" ? 2 : 1)));
  };

  prevReaderChapter = (): void => {
    if (this.leaveFailed(-1, (c) => this.remembered(c))) return;
    const r = this.state.reader;
    if (r && r.chapter_index > 0) void this.openReaderPage(r.chapter_index - 1, this.remembered(r.chapter_index - 1));
  };

  nextReaderChapter = (): void => {
    if (this.leaveFailed(1, (c) => this.remembered(c))) return;
    const r = this.state.reader;
    if (r && r.chapter_index + 1 < r.total_chapters)
      void this.openReaderPage(r.chapter_index + 1, this.remembered(r.chapter_index + 1));
  };

  seekReaderFraction = (f: number): void => {
    const r = this.state.reader;
    if (!r || !Number.isFinite(f)) return;
    const page = Math.round(Math.min(1, Math.max(0, f)) * (r.total_pages - 1));
    if (page !== r.page_index) void this.openReaderPage(r.chapter_index, page);
  };

  seekReaderVolumeFraction = (f: number): void => {
    const r = this.state.reader;
    const chapters = this.state.readerChapters;
    if (!r || !Number.isFinite(f)) return;
    if (chapters.length !== r.total_chapters) return this.seekReaderFraction(f);
    const { start, end } = volumeBounds(this.inputs.volumeOptions, r.chapter_index, r.total_chapters);
    let sum = 0;
    for (let c = start; c < end; c++) sum += chapters[c]?.page_count ?? 0;
    if (sum === 0) return this.seekReaderFraction(f);
    let target = Math.round(Math.min(1, Math.max(0, f)) * (sum - 1));
    for (let c = start; c < end; c++) {
      const n = chapters[c]?.page_count ?? 0;
      if (target < n) {
        if (c !== r.chapter_index || target !== r.page_index) void this.openReaderPage(c, target);
        return;
      }
      target -= n;
    }
  };

  syncReaderTo = (chapter: number, page: number): void => {
    if (this.state.reader) void this.openReaderPage(chapter, page);
    else this.set({ page: Math.min(PREVIEW_TOTAL, Math.max(1, page + 1)) });
  };

  resyncReaderPage = (): void => {
    const r = this.state.reader;
    if (r) void this.openReaderPage(r.chapter_index, r.page_index);
  };

  /** Lists the chapters again (after a download or a share added some); settles once they are in. */
  reloadReaderChapters = (): Promise<void> => {
    const path = this.inputs.cur?.path;
    if (!path || !this.deps.desktop) return Promise.resolve();
    return this.deps
      .readerChapters(path)
      .then((list) => {
        if (this.inputs.cur?.path === path && Array.isArray(list)) this.set({ readerChapters: list });
      })
      .catch(() => {});
  };

  // ---- a room's hooks ----

  /** Where the reader stands now; null without a page. */
  position(): ReaderPosition | null {
    const r = this.state.reader;
    const cur = this.inputs.cur;
    if (!r || !cur) return null;
    const listed = this.state.readerChapters.find((c) => c.index === r.chapter_index)?.label;
    return { series: cur.title, chapter: r.chapter_index, label: listed ?? r.chapter_label ?? "", page: r.page_index };
  }

  /** The open series' title, also before its first page has come. */
  seriesTitle(): string | null {
    return this.isReader && this.inputs.cur ? this.inputs.cur.title : null;
  }

  /** Whether the current series is open with its chapters listed and no page on the way. */
  settled(): boolean {
    const cur = this.inputs.cur;
    const open = this.isReader && !!cur && this.openedFor?.id === cur.id && this.openedFor.path === cur.path;
    const s = this.state;
    return open && !this.chaptersLoading && !s.readerLoading && (!!s.reader || !!s.readerError);
  }

  /** The open series' chapters as a room compares them. */
  chapterList(): { index: number; label: string }[] {
    return this.state.readerChapters.map((c) => ({ index: c.index, label: c.label }));
  }

  volumeOptions(): VolumeOption[] {
    return this.inputs.volumeOptions;
  }

  /** Moves to a chapter and page unless already there (the page shown, or the spread's second page). */
  goTo = (chapter: number, page: number): void => {
    const c = Math.max(0, Math.floor(Number.isFinite(chapter) ? chapter : 0));
    const p = Math.max(0, Math.floor(Number.isFinite(page) ? page : 0));
    const r = this.state.reader;
    if (r && r.chapter_index === c) {
      const second = this.state.readerNext;
      if (r.page_index === p || (second && second.chapter_index === c && second.page_index === p)) return;
    }
    // A chapter that failed to open must not keep the reader from the next one.
    if (!r && this.state.readerError) void this.openReaderPage(c, p);
    else this.syncReaderTo(c, p);
  };

  /** Opens the library series with the same title key and jumps there once listed; false when absent. */
  openSeries = (req: OpenRequest): boolean => {
    const key = titleKeyOf(req.series);
    const found = key ? this.inputs.library?.find((s) => titleKeyOf(s.title) === key) : undefined;
    if (!found || !this.inputs.showSeries) return false;
    const volume = typeof req.volume === "number" && Number.isFinite(req.volume) ? req.volume : null;
    const chapter = typeof req.chapter === "number" && req.chapter >= 0 ? Math.floor(req.chapter) : null;
    const cur = this.inputs.cur;
    const shown = this.isReader && cur?.id === found.id && this.openedFor?.id === found.id && !this.chaptersLoading;
    if (shown) {
      const at = this.jumpTarget(volume, chapter);
      if (at) this.goTo(at.chapterIndex, at.pageIndex);
      return true;
    }
    this.pendingJump = { id: found.id, volume, chapter };
    this.inputs.showSeries(found);
    return true;
  };

  private jumpTarget(
    volume: number | null,
    chapter: number | null,
  ): { chapterIndex: number; pageIndex: number } | null {
    const vols = this.inputs.volumeOptions;
    if (volume !== null || (chapter === null && vols.length > 0)) {
      const v = vols.find((o) => o.n === volume) ?? vols[0];
      if (v) return { chapterIndex: v.startIndex, pageIndex: 0 };
    }
    return chapter !== null ? { chapterIndex: chapter, pageIndex: 0 } : null;
  }

  /** The jump an opening by title asked for, when it is this series. */
  private jumpFor(cur: ReaderSeries): { chapterIndex: number; pageIndex: number } | null {
    const j = this.pendingJump;
    if (!j || j.id !== cur.id) return null;
    this.pendingJump = null;
    return this.jumpTarget(j.volume, j.chapter);
  }

  /** A room imposes a layout (or releases it with null); the long strip keeps itself. */
  onRoomLayout = (layout: RoomLayout): void => {
    const next: RoomLayout = layout === "single" || layout === "double" ? layout : null;
    const was = this.state.roomLayout;
    if (next === was) return;
    this.set({ roomLayout: next });
    if (next) {
      if (this.mode === "webtoon") return;
      if (!was) this.ownLayout = this.mode;
      if (this.mode !== next) this.imposeMode(next);
      return;
    }
    const own = this.ownLayout;
    this.ownLayout = null;
    if (own && this.mode !== "webtoon" && own !== this.mode) this.imposeMode(own);
  };

  private imposeMode(m: ReaderMode): void {
    if (m !== "double" && this.viewChoices?.bookActive) this.viewChoices.setBook(false);
    this.setReadingMode(m, false);
    this.resyncReaderPage();
  }

  /** The sentence refusing a layout the room does not read in, or null when it may be chosen. */
  refusedLayout(m: ReaderMode): string | null {
    const imposed = this.state.roomLayout;
    if (!imposed || m === imposed) return null;
    return `The room reads ${imposed === "double" ? "two pages" : "one page"} at a time — the host picks the layout.`;
  }

  /** The sentence refusing book mode in a one-page room, or null. */
  refusedBook(): string | null {
    return this.state.roomLayout === "single"
      ? "The room reads one page at a time, so book mode is off while you're in it."
      : null;
  }

  /** The page images shown now (in the long strip, the current page's). */
  pageSources(): string[] {
    const r = this.state.reader;
    if (!r?.src) return [];
    if (this.mode === "webtoon") return [withParam(r.src, "pg", r.page_index)];
    const second = this.mode === "double" ? this.state.readerNext?.src : undefined;
    return second ? [r.src, second] : [r.src];
  }

  // ---- settings ----

  private get key(): string {
    return this.deps.seriesKey(this.inputs.cur);
  }

  setReadingMode = (mode: ReaderMode, store = true): void => {
    if (store) {
      writeText(READER_KEYS.mode, mode);
      writeSeriesPrefs(this.key, { mode });
      // While a room imposes a layout, a stored choice is the one to come back to.
      if (this.refusedLayout(mode)) {
        this.ownLayout = mode;
        return;
      }
    }
    this.set({ readerMode: mode });
    const r = this.state.reader;
    if (mode === "single") return this.set({ readerNext: null });
    const path = this.inputs.cur?.path;
    if (!r || !path || r.page_index + 1 >= r.total_pages) return;
    const gen = this.generation;
    this.getReaderPage(path, r.chapter_index, r.page_index + 1)
      .catch(() => null)
      .then((next) => {
        if (gen === this.generation && this.state.readerMode !== "single") this.set({ readerNext: next });
      });
  };

  restoreReadingMode = (): void => {
    const rec = readSeriesPrefs(this.key);
    const mode = rec.mode === "single" || rec.mode === "double" || rec.mode === "webtoon" ? rec.mode : globalMode();
    this.setReadingMode(mode, false);
  };

  setReadingDirection = (direction: ReaderDirection): void => {
    this.set({ readerDirection: direction });
    writeText(READER_KEYS.direction, direction);
    writeSeriesPrefs(this.key, { direction });
  };

  setBubbleOrder = (bubbleOrder: BubbleOrder): void => {
    this.set({ bubbleOrder });
    writeSeriesPrefs(this.key, { bubbleOrder });
  };

  setReaderFit = (fit: ReaderFit): void => {
    this.set({ readerFit: fit });
    writeText(READER_KEYS.fit, fit);
    writeSeriesPrefs(this.key, { fit });
  };

  setReaderZoom = (v: number | ((old: number) => number)): void => {
    const z = typeof v === "function" ? v(this.state.readerZoom) : v;
    if (!zoomInRange(z)) return;
    this.set({ readerZoom: z });
    writeText(READER_KEYS.zoom, String(z));
    writeSeriesPrefs(this.key, { zoom: z });
  };

  setReaderBg = (bg: string): void => {
    this.set({ readerBg: bg });
    writeText(READER_KEYS.bg, bg);
    writeSeriesPrefs(this.key, { bg });
  };

  toggleSpreadsSolo = (): void => {
    const on = !this.state.spreadsSolo;
    this.set({ spreadsSolo: on });
    writeFlag(READER_KEYS.spreadsSolo, on);
    if (this.mode === "double") this.resyncReaderPage();
  };

  setAutoTurnSecs = (v: unknown): void => {
    const secs = normalizeAutoTurnSecs(v);
    this.set({ autoTurnSecs: secs });
    writeText(READER_KEYS.autoTurnSecs, String(secs));
  };

  setAutoTurn = (v: boolean | ((old: boolean) => boolean)): void => {
    this.set({ autoTurn: typeof v === "function" ? v(this.state.autoTurn) : v });
  };

  // ---- auto-turn ----

  private rearmAutoTurn(): void {
    const s = this.state;
    const on = s.autoTurn && this.isReader && !!s.reader;
    const sig = on
      ? [
          s.autoTurnSecs,
          s.autoTurnTick,
          s.readerLoading,
          s.reader!.chapter_index,
          s.reader!.page_index,
          s.readerMode,
          s.readerNext?.src ?? "",
          s.readerFit,
          s.readerZoom,
        ].join("|")
      : "";
    if (sig === this.autoSignature) return;
    this.autoSignature = sig;
    if (this.autoTimer) clearTimeout(this.autoTimer);
    this.autoTimer = on ? setTimeout(() => this.autoTurnFired(), s.autoTurnSecs * 1000) : null;
  }

  private autoTurnFired(): void {
    this.autoTimer = null;
    this.autoSignature = "";
    this.set({ autoTurnTick: this.state.autoTurnTick + 1 });
    const s = this.state;
    if (s.readerLoading || this.deps.windowHidden()) return;
    if (this.pageAreaScrolls() && this.canScroll(1)) return this.scrollBy(1);
    const r = s.reader;
    if (!r) return;
    const step = this.mode === "double" ? 2 : 1;
    const last = r.chapter_index + 1 >= r.total_chapters;
    if (last && (this.mode === "webtoon" || r.page_index + step >= r.total_pages)) return this.set({ autoTurn: false });
    this.nextReaderPage();
  }

  // ---- scrolling and keys ----

  /** Whether the page area scrolls rather than turning at once. */
  pageAreaScrolls(): boolean {
    const s = this.state;
    if (s.readerMode === "webtoon") return true;
    const spread = s.readerMode === "double" && !!s.readerNext;
    return !spread && (s.readerFit === "width" || s.readerZoom !== 1);
  }

  private canScroll(dir: 1 | -1): boolean {
    const el = this.scrollEl;
    if (!el) return false;
    return dir > 0 ? el.scrollTop + el.clientHeight < el.scrollHeight - 2 : el.scrollTop > 2;
  }

  private scrollBy(dir: 1 | -1): void {
    const el = this.scrollEl;
    el?.scrollBy?.({ top: dir * SCROLL_STEP * el.clientHeight, behavior: "smooth" });
  }

  /** Whether window keys belong to the reader now. */
  acceptsKeys(): boolean {
    return this.isReader && this.inputs.keysActive;
  }

  /** A window key press; answers whether the reader handled it. */
  handleKey = (e: KeyLike): boolean => {
    if (!this.acceptsKeys()) return false;
    if (e.altKey || e.ctrlKey || e.metaKey || e.defaultPrevented || isField(e.target)) return false;
    const s = this.state;
    const strip = s.readerMode === "webtoon";
    const handled = (): true => {
      e.preventDefault?.();
      return true;
    };
    switch (e.key) {
      case "ArrowRight":
        this.nextReaderPage();
        return handled();
      case "ArrowLeft":
        this.prevReaderPage();
        return handled();
      case " ":
      case "PageDown":
      case "ArrowDown":
        if (this.pageAreaScrolls() && this.canScroll(1)) this.scrollBy(1);
        else this.nextReaderPage();
        return handled();
      case "PageUp":
      case "ArrowUp":
        if (this.pageAreaScrolls() && this.canScroll(-1)) this.scrollBy(-1);
        else this.prevReaderPage();
        return handled();
      case "Home":
      case "End": {
        const r = s.reader;
        if (!r) return false;
        const end = e.key === "End";
        if (strip) {
          const el = this.scrollEl;
          el?.scrollTo?.({ top: end ? el.scrollHeight : 0 });
        } else void this.openReaderPage(r.chapter_index, end ? Math.max(0, r.total_pages - 1) : 0);
        return handled();
      }
      case "f":
      case "F":
        this.setFullscreenReader();
        return handled();
      case "p":
      case "P":
        this.setAutoTurn((on) => !on);
        return handled();
      case "Escape":
        if (s.readerFullscreen) this.setFullscreenReader();
        else this.leaveReader();
        return true;
      default:
        return false;
    }
  };

  // ---- fullscreen and leaving ----

  setFullscreenReader = (): void => {
    const on = !this.state.readerFullscreen;
    this.set({ readerFullscreen: on });
    this.deps.setFullscreen(on).catch((e) => console.error("native fullscreen failed:", e));
  };

  leaveReader = (): void => {
    if (this.state.readerFullscreen) this.setFullscreenReader();
    this.inputs.setView("series");
  };

  /** The root is going away: nothing pending may be lost. */
  dispose(): void {
    this.flushProgress();
    if (this.autoTimer) clearTimeout(this.autoTimer);
    this.autoTimer = null;
    this.generation++;
  }
}

/** The volume around a chapter: [start, end) of chapter indices. */
export function volumeBounds(
  volumes: VolumeOption[],
  chapter: number,
  totalChapters: number,
): { start: number; end: number } {
  const starts = volumes.map((v) => v.startIndex).sort((a, b) => a - b);
  let start = 0;
  for (const s of starts) if (s <= chapter) start = s;
  const end = starts.find((s) => s > start) ?? totalChapters;
  return { start, end };
}
