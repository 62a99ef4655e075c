// The root's library: the list the views show, the per-series volume lists, the folder hook, and the
// start-up load and scan.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { AskConfirm } from "../controls/confirm";
import { isDesktop } from "../transport/desktop";
import { useWindowEvent } from "../transport/windowEvents";
import type { ToastKind } from "../controls/toasts";
import { loadLibraryCache } from "./cache";
import { applyProgress } from "./progress";
import { getRoots } from "./roots";
import { SAMPLE_CATALOGUE } from "./sampleCatalogue";
import { scanLibrary } from "./scanDriver";
import { withDisplay } from "./series";
import type { DisplayedSeries, LibrarySeries } from "./types";
import { useLibraryFolders, type LibraryFolders } from "./useLibraryFolders";

type Update<T> = T | ((old: T) => T);

export interface LibraryApi {
  /** The list as stored (summaries merged with progress). */
  source: LibrarySeries[];
  setSource: (list: Update<LibrarySeries[]>) => void;
  /** The list with its display fields. */
  series: DisplayedSeries[];
  /** True once the saved list (or the sample catalogue) has been read. */
  loaded: boolean;
  seriesVolumes: Record<string, unknown>;
  setSeriesVolumes: (map: Update<Record<string, unknown>>) => void;
  folders: LibraryFolders;
}

export interface LibraryInput {
  /** Joins what the library knows to the list before its display fields: the catalogue's covers, plans and ids. */
  join?: (list: LibrarySeries[]) => LibrarySeries[];
  setView: (id: string) => void;
  askConfirm: AskConfirm;
  toast: (message: string, kind?: ToastKind) => void;
}

const asItIs = (list: LibrarySeries[]) => list;

/** The list with the read counts the progress store holds now. */
const withStoredProgress = (list: LibrarySeries[]) => applyProgress(list.map((s) => ({ ...s, read: 0 })));

export function useLibrary({ setView, askConfirm, toast, join = asItIs }: LibraryInput): LibraryApi {
  const [source, setSourceState] = useState<LibrarySeries[]>(() => (isDesktop ? [] : SAMPLE_CATALOGUE));
  const [loaded, setLoaded] = useState(!isDesktop);
  const [seriesVolumes, setSeriesVolumes] = useState<Record<string, unknown>>({});
  const touched = useRef(false);

  const setSource = useCallback((list: Update<LibrarySeries[]>) => {
    touched.current = true;
    setSourceState(list);
  }, []);

  const folders = useLibraryFolders({ setSource, setSeriesVolumes, setView, askConfirm, toast });
  const { setScanning, setScanStatus, onScanProgress } = folders;

  // Start-up: the saved list at once, then a scan of the saved roots.
  useEffect(() => {
    if (!isDesktop) return;
    let alive = true;
    loadLibraryCache()
      .catch(() => null)
      .then((cached) => {
        if (!alive) return;
        if (cached && !touched.current) setSourceState(applyProgress(cached));
        setLoaded(true);
      });
    const roots = getRoots();
    if (roots.length > 0) {
      setScanning(true);
      // Progress is read again as each list lands: it may have followed its chapters while the scan ran.
      scanLibrary(roots, onScanProgress, {
        onPartial: (l) => alive && l.length > 0 && setSource(withStoredProgress(l)),
      })
        .then((list) => alive && list.length > 0 && setSource(withStoredProgress(list)))
        .catch((e) => console.error("start-up scan failed:", e))
        .finally(() => {
          if (!alive) return;
          setScanning(false);
          setScanStatus("");
        });
    }
    return () => {
      alive = false;
    };
  }, [setSource, setScanning, setScanStatus, onScanProgress]);

  // Progress that arrived from another installation, or that followed its chapters to new places: the read
  // counts come from the store again.
  const fromStore = () => setSourceState(withStoredProgress);
  useWindowEvent("pagelin:progress-synced", fromStore);
  useWindowEvent("pagelin:progress-moved", fromStore);

  const series = useMemo(() => join(source).map(withDisplay), [source, join]);

  return useMemo(
    () => ({ source, setSource, series, loaded, seriesVolumes, setSeriesVolumes, folders }),
    [source, setSource, series, loaded, seriesVolumes, folders],
  );
}
