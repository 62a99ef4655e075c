// The library view's state and derivations, held by the root for the whole run: filters, query, sort,
// selection, scroll offset and the excluded set; the shown list with one cached card record per library
// record; and the bulk actions.
import { useCallback, useDeferredValue, useMemo, useRef, useState } from "react";
import { deleteSeries } from "../api/library";
import type { AskConfirm } from "../controls/confirm";
import { coverChoice, type CoverMap } from "../covers/useCoverMap";
import { applyProgress, resumePosition, setRead } from "../library/progress";
import type { DisplayedSeries, LibrarySeries } from "../library/types";
import type { LibraryApi } from "../library/useLibrary";
import { num } from "../store/narrow";
import { readJson, readText, writeJson, writeText } from "../store/storage";
import type { ToastApi } from "../controls/toasts";
import {
  continueReading,
  countsOf,
  filterSeries,
  readExcluded,
  readSortKey,
  readViewMode,
  scopeOf,
  sortSeries,
  splitExcluded,
  type Counts,
  type ReadingFilter,
  type SortKey,
  type ViewMode,
} from "./libraryModel";
import { LIBRARY_EXCLUDED_KEY, LIBRARY_SORT_KEY, LIBRARY_VIEW_KEY } from "../store/keys";

export type Card = DisplayedSeries & {
  coverImage: string;
  coverFallback: string;
  onClick: () => void;
  onStart?: () => void;
  onResume?: () => void;
  resumeLabel?: string;
};

export interface LibraryState {
  viewMode: ViewMode;
  setViewMode: (m: ViewMode) => void;
  /** The stored sort key; a value that is no SortKey orders by title and highlights no choice. */
  sort: string;
  setSort: (s: SortKey) => void;
  reversed: boolean;
  setReversed: (on: boolean) => void;
  reading: ReadingFilter;
  setReading: (f: ReadingFilter) => void;
  status: string;
  setStatus: (s: string) => void;
  genre: string;
  setGenre: (g: string) => void;
  clearFilters: () => void;
  query: string;
  setQuery: (q: string) => void;
  selection: ReadonlySet<string>;
  toggleSelect: (path: string) => void;
  clearSelection: () => void;
  selectAll: () => void;
  scroll: { current: number };
  /** The filtered and sorted card records. */
  series: Card[];
  continueSeries: Card[];
  counts: Counts;
  bulkMarkRead: () => void;
  bulkMarkUnread: () => void;
  bulkExclude: () => Promise<void>;
  bulkRestore: () => void;
  bulkDelete: () => Promise<void>;
}

interface Input {
  library: LibraryApi;
  covers: CoverMap;
  askConfirm: AskConfirm;
  toasts: Pick<ToastApi, "push" | "error">;
  showSeries: (s: LibrarySeries, view?: "series" | "reader") => void;
}

const seriesCount = (n: number) => (n === 1 ? "this series" : `${n} series`);

export function useLibraryState({ library, covers, askConfirm, toasts, showSeries }: Input): LibraryState {
  const [viewMode, setViewModeState] = useState<ViewMode>(() => readViewMode(readText(LIBRARY_VIEW_KEY)));
  const [sort, setSortState] = useState<string>(() => readSortKey(readText(LIBRARY_SORT_KEY)));
  const [reversed, setReversed] = useState(false);
  const [excluded, setExcluded] = useState<Set<string>>(() => readExcluded(readJson(LIBRARY_EXCLUDED_KEY)));
  const [reading, setReading] = useState<ReadingFilter>("all");
  const [status, setStatus] = useState("all");
  const [genre, setGenre] = useState("all");
  const [query, setQuery] = useState("");
  const [selection, setSelection] = useState<ReadonlySet<string>>(new Set());
  const scroll = useRef(0);

  const setViewMode = useCallback((m: ViewMode) => {
    setViewModeState(m);
    writeText(LIBRARY_VIEW_KEY, m);
  }, []);
  const setSort = useCallback((s: SortKey) => {
    setSortState(s);
    setReversed(false);
    writeText(LIBRARY_SORT_KEY, s);
  }, []);
  const storeExcluded = (next: Set<string>) => {
    setExcluded(next);
    writeJson(LIBRARY_EXCLUDED_KEY, [...next]);
  };

  // Actions reach the latest callbacks through a ref, so cached card records stay valid.
  const actions = useRef({ showSeries, toasts });
  actions.current = { showSeries, toasts };

  const cardCache = useRef(new WeakMap<DisplayedSeries, { cover: string | undefined; card: Card }>());
  const cardOf = useCallback(
    (s: DisplayedSeries): Card => {
      const local = s.path ? covers[s.path] : undefined;
      const hit = cardCache.current.get(s);
      if (hit && hit.cover === local) return hit.card;
      const card: Card = {
        ...s,
        ...coverChoice(s, local),
        onClick: () => {
          if (s.offline) {
            actions.current.toasts.push(
              `${s.title || "This series"} is on a network folder that isn't connected. Reconnect it from the library list in the sidebar.`,
              "error",
            );
            return;
          }
          actions.current.showSeries(s, "series");
        },
      };
      if (!(num(s.read) > 0) && num(s.chapters) > 0) card.onStart = () => actions.current.showSeries(s, "reader");
      cardCache.current.set(s, { cover: local, card });
      return card;
    },
    [covers],
  );

  const selectedRoot = library.folders.selectedRoot;
  const dQuery = useDeferredValue(query);
  const dReading = useDeferredValue(reading);
  const dStatus = useDeferredValue(status);
  const dGenre = useDeferredValue(genre);
  const dSort = useDeferredValue(sort);
  const dReversed = useDeferredValue(reversed);

  const split = useMemo(() => {
    const scope = scopeOf(library.series, selectedRoot);
    return splitExcluded(scope, excluded);
  }, [library.series, selectedRoot, excluded]);

  const counts = useMemo(() => countsOf(split.included, split.excluded.length), [split]);

  const series = useMemo(() => {
    const shown = filterSeries(split.included, split.excluded, {
      reading: dReading,
      status: dStatus,
      genre: dGenre,
      query: dQuery,
    });
    return sortSeries(shown, dSort, dReversed).map(cardOf);
  }, [split, dReading, dStatus, dGenre, dQuery, dSort, dReversed, cardOf]);

  const continueSeries = useMemo(
    () =>
      continueReading(split.included).map((s) => ({
        ...cardOf(s),
        resumeLabel: `Ch. ${resumePosition(s).chapterIndex + 1} of ${num(s.chapters)}`,
        onResume: () => actions.current.showSeries(s, "reader"),
      })),
    [split, cardOf],
  );

  const shownRef = useRef(series);
  shownRef.current = series;
  const selectionRef = useRef(selection);
  selectionRef.current = selection;

  const toggleSelect = useCallback((path: string) => {
    setSelection((old) => {
      const next = new Set(old);
      if (next.has(path)) next.delete(path);
      else next.add(path);
      return next;
    });
  }, []);
  const clearSelection = useCallback(() => setSelection(new Set()), []);
  const selectAll = useCallback(
    () => setSelection(new Set(shownRef.current.map((s) => s.path).filter((p): p is string => !!p))),
    [],
  );
  const clearFilters = useCallback(() => {
    setReading("all");
    setStatus("all");
    setGenre("all");
  }, []);

  const { setSource, folders } = library;
  const markAll = (toRead: boolean) => {
    const paths = selectionRef.current;
    const changed = new Set<LibrarySeries>();
    for (const s of library.source) {
      if (!s.path || !paths.has(s.path)) continue;
      setRead(s, toRead ? num(s.chapters) : 0);
      changed.add(s);
    }
    setSource((old) =>
      old.map((s) => {
        if (!changed.has(s)) return s;
        const [fresh] = applyProgress([
          { ...s, read: 0, lastChapterIndex: undefined, lastPageIndex: undefined, volOverrides: null },
        ]);
        return { ...fresh!, volOverrides: fresh!.volOverrides ?? null };
      }),
    );
    setSelection(new Set());
  };

  const bulkExclude = async () => {
    const paths = [...selectionRef.current];
    if (paths.length === 0) return;
    const ok = await askConfirm({
      eyebrow: "Exclude from library",
      title: `Exclude ${seriesCount(paths.length)}?`,
      body: "Excluded series are hidden from your library, its stats and Continue reading — but nothing is deleted. Your files stay on disk, and you can add them back anytime from the Excluded filter.",
      okLabel: "Exclude",
      cancelLabel: "Cancel",
    });
    if (ok !== true) return;
    setExcluded((old) => {
      const next = new Set(old);
      for (const p of paths) next.add(p);
      writeJson(LIBRARY_EXCLUDED_KEY, [...next]);
      return next;
    });
    setSelection(new Set());
    toasts.push(`Excluded ${paths.length} series from your library. Find them under the Excluded filter.`, "success");
  };

  const bulkRestore = () => {
    const paths = [...selectionRef.current];
    if (paths.length === 0) return;
    const next = new Set(excluded);
    for (const p of paths) next.delete(p);
    storeExcluded(next);
    setSelection(new Set());
    if (reading === "excluded" && !split.excluded.some((s) => s.path && next.has(s.path))) setReading("all");
    toasts.push(`Added ${paths.length} series back to your library.`, "success");
  };

  const bulkDelete = async () => {
    const paths = [...selectionRef.current];
    if (paths.length === 0) return;
    const titles = paths.map((p) => library.source.find((s) => s.path === p)?.title ?? p);
    const shown = titles.slice(0, 8).join(" · ") + (titles.length > 8 ? ` …and ${titles.length - 8} more` : "");
    const ok = await askConfirm({
      title: `Move ${seriesCount(paths.length)} to the Recycle Bin?`,
      body: "The files go to your system Recycle Bin, so you can restore them from there.",
      detail: shown,
      okLabel: "Move to Recycle Bin",
      cancelLabel: "Cancel",
      danger: true,
    });
    if (ok !== true) return;
    let removed: string[];
    try {
      removed = await deleteSeries(folders.roots, paths);
    } catch (e) {
      toasts.error(e);
      return;
    }
    const gone = new Set(removed.length > 0 ? removed : paths);
    setSource((old) => old.filter((s) => !(s.path && gone.has(s.path))));
    setSelection(new Set());
    if (folders.roots[0]) folders.refreshLibBytes(folders.roots[0]).catch(() => {});
    toasts.push(
      gone.size === 1 ? `Moved ${titles[0]} to the Recycle Bin.` : `Moved ${gone.size} series to the Recycle Bin.`,
      "success",
    );
  };

  // Bulk actions read the latest state; the wrappers stay the same so the record below stays memoised.
  const bulk = useRef({ markAll, bulkExclude, bulkRestore, bulkDelete });
  bulk.current = { markAll, bulkExclude, bulkRestore, bulkDelete };
  const stable = useMemo(
    () => ({
      bulkMarkRead: () => bulk.current.markAll(true),
      bulkMarkUnread: () => bulk.current.markAll(false),
      bulkExclude: () => bulk.current.bulkExclude(),
      bulkRestore: () => bulk.current.bulkRestore(),
      bulkDelete: () => bulk.current.bulkDelete(),
    }),
    [],
  );

  return useMemo(
    () => ({
      viewMode,
      setViewMode,
      sort,
      setSort,
      reversed,
      setReversed,
      reading,
      setReading,
      status,
      setStatus,
      genre,
      setGenre,
      clearFilters,
      query,
      setQuery,
      selection,
      toggleSelect,
      clearSelection,
      selectAll,
      scroll,
      series,
      continueSeries,
      counts,
      ...stable,
    }),
    [
      viewMode,
      setViewMode,
      sort,
      setSort,
      reversed,
      reading,
      status,
      genre,
      clearFilters,
      query,
      selection,
      toggleSelect,
      clearSelection,
      selectAll,
      series,
      continueSeries,
      counts,
      stable,
    ],
  );
}
