// The reading position of the current series: which page results are shown, what is fetched ahead, when
// progress is written, auto-turn and the reader's keys. One instance lives for the whole run; it acts only
// while the reader view is shown.
import { ReaderModes } from "./controllerModes";
import { SCROLL_STEP, type KeyLike } from "./controllerTypes";

// The controller's parts: its vocabulary (controllerTypes), the state, opening, page results and progress
// (controllerCore), navigation and a room's hooks (controllerNavigation), the modes and settings
// (controllerModes); here the auto-turn, the keys and leaving.
export {
  AHEAD,
  CACHE_LIMIT,
  errorText,
  PREVIEW_TOTAL,
  PROGRESS_THROTTLE_MS,
  SCROLL_STEP,
  volumeBounds,
} from "./controllerTypes";
export type {
  KeyLike,
  NextOverride,
  OpenRequest,
  ReaderDeps,
  ReaderInputs,
  ReaderPosition,
  ReaderState,
  RoomLayout,
} from "./controllerTypes";

const isField = (t: EventTarget | null | undefined): boolean => {
  const el = t as HTMLElement | null | undefined;
  const tag = el?.tagName;
  return tag === "INPUT" || tag === "SELECT" || tag === "TEXTAREA" || !!el?.isContentEditable;
};

export class ReaderController extends ReaderModes {
  private autoTimer: ReturnType<typeof setTimeout> | null = null;
  private autoSignature = "";
  /** The page area's scroll container, set by the page display. */
  scrollEl: HTMLElement | null = null;

  // ---- auto-turn ----

  protected rearmAutoTurn(): void {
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
