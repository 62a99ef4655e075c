// The root's side of the reader: the controller fed from the root's state, the remote actions, and files
// opened with the program.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { hidePagePreview, openFileTarget, takeOpenFiles } from "../api/openFiles";
import { followChapters, recentReading, recordPage, rememberedPage, resumePosition } from "../library/progress";
import { rescanSeries } from "../library/scanDriver";
import { seriesKey } from "../library/series";
import type { LibrarySeries } from "../library/types";
import type { LibraryApi } from "../library/useLibrary";
import { isDesktop } from "../transport/desktop";
import { listenWhileAlive } from "../transport/events";
import { opdsSetReaderState } from "../api/remote";
import { whileServing } from "../opds/serving";
import type { ReaderRemote } from "./remoteCommands";
import { OpenWith, pagePainted } from "./openWith";
import { NO_OVERLAYS, type ReaderOverlay } from "./overlays";
import { presencePlace, readerRemoteState, type RecentEntry } from "./remoteState";
import type { ReaderMode, VolumeOption } from "./types";
import { useReaderController, type ReaderHandle, type ReaderLibrary } from "./useReaderController";

const LIBRARY: ReaderLibrary = {
  recordPage: (s, c, p, n) => recordPage({ ...s, title: s.title ?? "" }, c, p, n)?.read,
  rememberedPage: (s, c) => rememberedPage(s, c),
  resumePosition: (s) => resumePosition(s),
  followChapters: (s, chapters) => {
    const moved = followChapters(
      { ...s, title: s.title ?? "" },
      chapters.map((c) => c.label),
    );
    return moved ? { chapterIndex: moved.chapterIndex ?? 0, pageIndex: moved.pageIndex ?? 0 } : null;
  },
  seriesKey: (s) => (s ? seriesKey(s) : ""),
};

/** A series' volumes as the reader takes them: {n, startIndex} rows; estimated splits are not passed. */
export function volumeOptionsOf(value: unknown): VolumeOption[] {
  const rows = Array.isArray(value)
    ? value
    : Array.isArray((value as { volumes?: unknown })?.volumes)
      ? (value as { volumes: unknown[] }).volumes
      : [];
  const out: VolumeOption[] = [];
  for (const r of rows as Record<string, unknown>[]) {
    const n = r?.n;
    const first = Array.isArray(r?.chapters) ? (r.chapters as { index?: unknown }[])[0]?.index : undefined;
    const start = r?.startIndex ?? r?.start_index ?? first;
    if (typeof n === "number" && typeof start === "number" && !r.estimated) out.push({ n, startIndex: start });
  }
  return out;
}

const OPENING_CLEARS_MS = 60_000;
const FILES_CHECK_MS = 3000;
const MODES: readonly string[] = ["single", "double", "webtoon"];

export interface RootReaderInput {
  openSeries: LibrarySeries | null;
  library: LibraryApi;
  /** "reader" when either half shows it, else the active view. */
  view: string;
  activeView: string;
  openView: (id: string) => void;
  showSeries: (series: LibrarySeries, view?: "series" | "reader") => void;
  setReaderRemote: (r: ReaderRemote | null) => void;
  toast: (message: string, kind?: "info" | "success" | "error") => void;
  /** Starts fetching the reader's code: a file opened at start goes straight to it. */
  preloadReader: () => void;
  /** The features' layers over the reader's pages. */
  overlays?: readonly ReaderOverlay[];
}

export function useRootReader(p: RootReaderInput): ReaderHandle & {
  opening: string | null;
  filesChecked: boolean;
  /** Where the reader stands, for the chat presence. */
  place: ReturnType<typeof presencePlace>;
} {
  const { library } = p;
  const cur = useMemo(
    () => (p.openSeries ? (library.source.find((s) => s.id === p.openSeries!.id) ?? p.openSeries) : null),
    [p.openSeries, library.source],
  );
  const volumes = useMemo(
    () => (cur?.path && !cur.volumesEstimated ? volumeOptionsOf(library.seriesVolumes[cur.path]) : []),
    [cur, library.seriesVolumes],
  );
  const { setSource } = library;
  const updateSeries = useCallback(
    (id: string, patch: Partial<LibrarySeries>) =>
      setSource((list) => list.map((s) => (s.id === id ? { ...s, ...patch } : s))),
    [setSource],
  );
  const { showSeries } = p;
  const showInReader = useCallback(
    (s: { id: string }) => {
      const found = library.source.find((x) => x.id === s.id);
      if (found) showSeries(found, "reader");
    },
    [library.source, showSeries],
  );
  const { ctl, state } = useReaderController(
    {
      cur,
      volumeOptions: volumes,
      view: p.view,
      keysActive: p.activeView === "reader",
      setView: p.openView,
      updateSeries,
      library: library.source,
      showSeries: showInReader,
    },
    LIBRARY,
  );
  const { toast } = p;
  const notify = useCallback((m: string) => toast(m, "info"), [toast]);

  // The remote control's reader actions.
  const { setReaderRemote } = p;
  useEffect(() => {
    const remote: ReaderRemote = (action, value) => {
      const r = ctl.getState().reader;
      switch (action) {
        case "next":
          return ctl.nextReaderPage();
        case "prev":
          return ctl.prevReaderPage();
        case "nextChapter":
          return ctl.nextReaderChapter();
        case "prevChapter":
          return ctl.prevReaderChapter();
        case "first":
          return void (r && ctl.openReaderPage(r.chapter_index, 0));
        case "last":
          return void (r && ctl.openReaderPage(r.chapter_index, Math.max(0, r.total_pages - 1)));
        case "autoTurn":
          return ctl.setAutoTurn(typeof value === "boolean" ? value : (on) => !on);
        case "autoTurnSecs":
          return ctl.setAutoTurnSecs(value);
        case "fullscreen":
          if (typeof value === "boolean" && value === ctl.getState().readerFullscreen) return;
          return ctl.setFullscreenReader();
        case "close":
          return ctl.leaveReader();
        case "mode":
          if (typeof value !== "string" || !MODES.includes(value)) return;
          return ctl.viewChoices
            ? ctl.viewChoices.chooseLayout(value as ReaderMode)
            : ctl.setReadingMode(value as ReaderMode);
        case "direction":
          if (value === "ltr" || value === "rtl") ctl.setReadingDirection(value);
          return;
        case "book":
          return ctl.viewChoices?.setBook(typeof value === "boolean" ? value : null);
      }
    };
    setReaderRemote(remote);
    return () => setReaderRemote(null);
  }, [ctl, setReaderRemote]);

  // The remote control's view of the reader: 60 ms after a change, and every 5 s while the catalogue server
  // runs (only a phone reads it, through that server; the back end keeps the last one sent).
  const book = ctl.viewChoices?.bookActive ?? false;
  const remoteState = useMemo(() => {
    const byKey = new Map(library.source.map((x) => [seriesKey(x), x]));
    const recent: RecentEntry[] = [];
    for (const e of recentReading()) {
      const x = byKey.get(e.key);
      if (x)
        recent.push({ id: x.id, title: x.title, path: x.path ?? "", read: x.read ?? 0, chapters: x.chapters ?? 0 });
      if (recent.length === 8) break;
    }
    return JSON.stringify(readerRemoteState(state, p.view === "reader", cur, volumes, book, recent));
  }, [state, p.view, cur, volumes, book, library.source]);
  const place = useMemo(() => presencePlace(JSON.parse(remoteState)), [remoteState]);
  useEffect(() => {
    const push = () => opdsSetReaderState(JSON.parse(remoteState));
    const soon = setTimeout(push, 60);
    const stopRepeats = whileServing(() => {
      const every = setInterval(push, 5000);
      return () => clearInterval(every);
    });
    return () => {
      clearTimeout(soon);
      stopRepeats();
    };
  }, [remoteState]);

  // Files opened with the program.
  const [opening, setOpening] = useState<string | null>(null);
  const pendingFile = useRef<{ n: number; seriesId: string; chapter: number; shown: boolean; asked: boolean } | null>(
    null,
  );
  const [, setPendingTick] = useState(0);
  const live = useRef(p);
  live.current = p;
  const openWith = useMemo(() => {
    let alive = true;
    const ow = new OpenWith({
      takeOpenFiles,
      openFileTarget,
      library: () => live.current.library.source,
      rescanSeries,
      addSeries: (s) => live.current.library.setSource((list) => [...list, s as LibrarySeries]),
      // The series is shown by the effect below once the library list holds it (it may just have been added).
      openAt: (seriesId, chapter, n) => {
        pendingFile.current = { n, seriesId, chapter, shown: false, asked: false };
        setPendingTick((t) => t + 1);
      },
      overlay: (name) => {
        if (name) live.current.preloadReader();
        setOpening(name);
      },
      toast: (m) => live.current.toast(m, "error"),
      alive: () => alive,
    });
    return { ow, stop: () => (alive = false) };
  }, []);
  // False until the files named at start-up have been looked at (at most a few seconds), so that a first
  // start that opens a file shows its page before anything else claims the screen.
  const [filesChecked, setFilesChecked] = useState(!isDesktop);
  useEffect(() => {
    // Files named at start-up may have been announced before the page listened: drain once listening.
    const stopListening = listenWhileAlive(
      "open-files",
      () => void openWith.ow.drain(),
      () => void openWith.ow.drain().finally(() => setFilesChecked(true)),
    );
    const giveUp = setTimeout(() => setFilesChecked(true), FILES_CHECK_MS);
    return () => {
      clearTimeout(giveUp);
      stopListening();
      openWith.stop();
    };
  }, [openWith]);

  // The pending file request opens the reader once its series is the current one, and clears the overlay
  // when the reader has answered. It looks after every render: the request lives in a ref.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- no list: it checks the pending request each time
  useEffect(() => {
    const f = pendingFile.current;
    if (!f) return;
    if (!openWith.ow.current(f.n)) {
      pendingFile.current = null;
      return;
    }
    if (!f.shown) {
      const found = library.source.find((s) => s.id === f.seriesId);
      if (!found) return;
      f.shown = true;
      p.showSeries(found, "series");
      return;
    }
    if (!f.asked) {
      if (cur?.id !== f.seriesId) return;
      f.asked = true;
      ctl.openReaderAt(f.chapter, null);
      return;
    }
    if (state.readerLoading) return;
    if ((state.reader && state.reader.chapter_index === f.chapter) || state.readerError) {
      pendingFile.current = null;
      setOpening(null);
    }
  });

  // The window draws the first page of a file named at start while this interface loads: it stops once the
  // start-up files have been looked at and nothing is opening, when the reader's page is on screen.
  const expectPage = !!state.reader && !state.readerError;
  useEffect(() => {
    if (!filesChecked || opening) return;
    let alive = true;
    void pagePainted(expectPage).then(() => alive && hidePagePreview());
    return () => {
      alive = false;
    };
  }, [filesChecked, opening, expectPage]);

  useEffect(() => {
    if (!opening) return;
    const t = setTimeout(() => setOpening(null), OPENING_CLEARS_MS);
    return () => clearTimeout(t);
  }, [opening]);

  const overlays = p.overlays ?? NO_OVERLAYS;
  return { ctl, state, series: cur, volumes, notify, overlays, opening, filesChecked, place };
}
