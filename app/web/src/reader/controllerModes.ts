// The reader's modes and choices: a room's imposed layout and what it refuses, the page images shown, and
// the look settings, each stored for the series and as the default.
import {
  globalMode,
  normalizeAutoTurnSecs,
  readSeriesPrefs,
  writeSeriesPrefs,
  zoomInRange,
  type BubbleOrder,
} from "./prefs";
import type { ReaderDirection, ReaderFit, ReaderMode } from "./types";
import { writeFlag, writeText } from "../store/storage";
import { READER_KEYS } from "../store/keys";
import { withParam } from "./url";
import { ReaderNavigation } from "./controllerNavigation";
import type { RoomLayout } from "./controllerTypes";

export abstract class ReaderModes extends ReaderNavigation {
  /** The open reader view's own choices (layout and book mode carry its rules); none while it is closed. */
  viewChoices: { chooseLayout(m: ReaderMode): void; setBook(on: boolean | null): void; bookActive: boolean } | null =
    null;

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
}
