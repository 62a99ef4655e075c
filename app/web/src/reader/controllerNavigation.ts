// The reader's navigation: turning pages and chapters (by the layout's step, by landscape spreads, by book
// flips), seeking, and what a room asks of it (where it stands, going to a page, opening a series by title).
import { spreadStart, spreadStep } from "./spreads";
import type { BookNav, ReaderPageResult, ReaderSeries, VolumeOption } from "./types";
import { titleKeyOf } from "../library/titleKey";
import { ReaderCore } from "./controllerCore";
import {
  LAST_PAGE,
  PREVIEW_TOTAL,
  volumeBounds,
  type NextOverride,
  type OpenRequest,
  type ReaderPosition,
} from "./controllerTypes";

export abstract class ReaderNavigation extends ReaderCore {
  /** The book navigator, set by the page display while book mode is on. */
  bookNav: BookNav | null = null;
  /** A room's claim on the next-page action; answers true when it took the press. */
  nextOverride: NextOverride | null = null;
  /** A series opened by title jumps here once its chapters are listed. */
  private pendingJump: { id: string; volume: number | null; chapter: number | null } | null = null;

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

  protected jumpFor(cur: ReaderSeries): { chapterIndex: number; pageIndex: number } | null {
    const j = this.pendingJump;
    if (!j || j.id !== cur.id) return null;
    this.pendingJump = null;
    return this.jumpTarget(j.volume, j.chapter);
  }
}
