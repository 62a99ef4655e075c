// The open series the series view and the reader share: as the library list holds it now, gone with its
// view when it leaves the library, and what the series view draws with the handlers of its actions.
import { useCallback, useEffect, useMemo, useState } from "react";
import type { AskConfirm } from "../controls/confirm";
import type { ToastApi } from "../controls/toasts";
import { coverChoice, type CoverMap } from "../covers/useCoverMap";
import { withDisplay } from "../library/series";
import { deleteSeriesFlow, markSeriesRead, setSeriesOverrides } from "../library/seriesActions";
import type { LibrarySeries } from "../library/types";
import type { LibraryApi } from "../library/useLibrary";
import { useVolumeRows } from "../library/useVolumeRows";
import { organizeSeriesFolder } from "../organize/useOrganize";
import type { ReaderController } from "../reader/controller";
import type { SendTarget } from "../share/useShareRoot";
import { isDesktop } from "../transport/desktop";
import type { SeriesInputs } from "./context";
import { closeHalf, type Half, type ViewState } from "./viewState";

interface Nav {
  state: ViewState;
  live: { current: ViewState };
  setState: (s: ViewState) => void;
  openView: (id: string) => void;
}

export function useOpenSeries(library: LibraryApi, nav: Nav, toasts: ToastApi) {
  const [openSeries, setOpenSeries] = useState<LibrarySeries | null>(null);
  const { openView, setState, live } = nav;
  const showSeries = useCallback(
    (series: LibrarySeries, view: "series" | "reader" = "series") => {
      setOpenSeries(series);
      openView(view);
    },
    [openView],
  );

  // The open series as the list holds it now: marks and rescans change the record, not its identity.
  const cur = useMemo(() => {
    if (!openSeries) return null;
    const { source } = library;
    return (
      source.find((s) => s.id === openSeries.id) ??
      (openSeries.path ? source.find((s) => s.path === openSeries.path) : undefined) ??
      null
    );
  }, [openSeries, library]);
  const seriesOnScreen = nav.state.halves.a === "series" || nav.state.halves.b === "series";

  // A series that left the library (deleted or gone from disk) takes its view with it.
  useEffect(() => {
    if (!openSeries || cur || !seriesOnScreen || !library.loaded || library.folders.scanning) return;
    setOpenSeries(null);
    const s = live.current;
    const half: Half = s.halves.a === "series" ? "a" : "b";
    const other = s.halves[half === "a" ? "b" : "a"];
    setState(
      other === "library" ? closeHalf(s, half) : { ...s, halves: { ...s.halves, [half]: "library" }, focused: half },
    );
    toasts.push("That series is no longer on disk — it was removed from the library.", "info");
  }, [openSeries, cur, seriesOnScreen, library.loaded, library.folders.scanning, setState, live, toasts]);

  return { openSeries, setOpenSeries, showSeries, cur };
}

interface InputsDeps {
  cur: LibrarySeries | null;
  covers: CoverMap;
  library: LibraryApi;
  readerCtl: ReaderController;
  openView: (id: string) => void;
  askConfirm: AskConfirm;
  toasts: ToastApi;
  setOpenSeries: (s: LibrarySeries | null) => void;
  openSendTarget?: (target: SendTarget) => void;
}

/** What the series view draws and the handlers of its actions; none without an open series. */
export function useSeriesInputs(d: InputsDeps): SeriesInputs | null {
  const { cur, covers, library, readerCtl, openView, askConfirm, toasts, setOpenSeries, openSendTarget } = d;
  const volumes = useVolumeRows(cur, library.seriesVolumes, library.setSeriesVolumes);
  return useMemo<SeriesInputs | null>(() => {
    if (!cur) return null;
    const { setSource, folders } = library;
    return {
      cur: { ...withDisplay(cur), ...coverChoice(cur, cur.path ? covers[cur.path] : undefined) },
      volumes,
      rescanning: folders.scanning,
      goLibrary: () => openView("library"),
      goReader: () => readerCtl.goReader(),
      onOpenChapter: (i) => readerCtl.openReaderAt(i),
      onOpenVolume: (start) => readerCtl.openReaderVolume(start),
      onMarkRead: () => cur.path && markSeriesRead([cur.path], true, library.source, setSource),
      onMarkUnread: () => cur.path && markSeriesRead([cur.path], false, library.source, setSource),
      onSetVolOverrides: (o) => setSeriesOverrides(cur, o, setSource),
      onRescan: () => void folders.rescanOne(cur),
      onOrganize: cur.path
        ? () => {
            organizeSeriesFolder(cur.title, cur.path!);
            openView("organize");
          }
        : undefined,
      onSendToDevice:
        isDesktop && cur.path && openSendTarget
          ? (pick) => openSendTarget({ path: cur.path!, title: cur.title, ...pick })
          : undefined,
      onDelete: () =>
        void deleteSeriesFlow([cur], {
          askConfirm,
          roots: folders.roots,
          setSource,
          toast: toasts.push,
          after: () => {
            if (folders.roots[0]) void folders.refreshLibBytes(folders.roots[0]);
            setOpenSeries(null);
            openView("library");
          },
        }),
    };
  }, [cur, covers, volumes, library, readerCtl, openView, askConfirm, toasts, setOpenSeries, openSendTarget]);
}
