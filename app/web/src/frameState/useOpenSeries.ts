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
import { usePlanCompleteness, useVolumeRows } from "../library/useVolumeRows";
import { planVolumes } from "../library/missingItems";
import type { DownloadsApi } from "../downloads/useDownloadsRoot";
import { ROOMS_AWAY } from "../together/errors";
import type { RoomJoinApi } from "../together/useRoomJoin";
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
  downloads?: DownloadsApi;
  roomJoin?: RoomJoinApi;
  /** Asks the catalogue for the plans of these series ids. */
  requestPlans?: (ids: readonly unknown[]) => void;
}

/** The open series with its catalogue plan, from the list the catalogue was merged into. */
function useWithPlan(cur: LibrarySeries | null, library: LibraryApi, requestPlans?: (ids: readonly unknown[]) => void) {
  const merged = cur ? library.series.find((s) => s.id === cur.id) : undefined;
  const plan = merged?.volumePlan;
  const catalogId = merged?.matched && typeof merged.catalogId === "string" ? merged.catalogId : "";
  const catalogChapters = typeof merged?.catalogChaps === "number" ? merged.catalogChaps : 0;
  const hasPlan = Array.isArray(plan) && plan.length > 0;
  useEffect(() => {
    if (catalogId && !hasPlan) requestPlans?.([catalogId]);
  }, [catalogId, hasPlan, requestPlans]);
  const withPlan = useMemo(() => (cur && plan ? { ...cur, volumePlan: plan } : cur), [cur, plan]);
  return { withPlan, catalogChapters };
}

/** What the series view draws and the handlers of its actions; none without an open series. */
export function useSeriesInputs(d: InputsDeps): SeriesInputs | null {
  const { covers, library, readerCtl, openView, askConfirm, toasts, setOpenSeries, openSendTarget } = d;
  const { downloads, roomJoin } = d;
  const { withPlan: cur, catalogChapters } = useWithPlan(d.cur, library, d.requestPlans);
  const volumes = useVolumeRows(cur, library.seriesVolumes, library.setSeriesVolumes);
  const path = cur?.path ?? "";
  const plan = useMemo(() => planVolumes(cur?.volumePlan), [cur?.volumePlan]);
  const completeness = usePlanCompleteness(path, plan, `${cur?.chapters ?? 0}:${cur?.mtime ?? 0}`);
  return useMemo<SeriesInputs | null>(() => {
    if (!cur) return null;
    const { setSource, folders } = library;
    const actions = isDesktop && path ? downloads?.actions.series : undefined;
    // What the download actions need of the series: its folder and its catalogue fields.
    const lib = () => library.series.find((s) => s.id === cur.id) ?? cur;
    return {
      cur: { ...withDisplay(cur), ...coverChoice(cur, cur.path ? covers[cur.path] : undefined) },
      volumes,
      completeness,
      catalogChapters,
      onDownloadMissingVolumes: actions ? (numbers) => void actions.fetchMissingVolumes(lib(), numbers) : undefined,
      onListMissingChapters: actions
        ? async (present) => {
            const got = await actions.listMissingChapters(lib(), present);
            return got && { source: got.source, items: got.chapters };
          }
        : undefined,
      onDownloadMissingChapters: actions ? (numbers) => actions.downloadChapters(path, numbers) : undefined,
      onReadTogether: roomJoin
        ? async () => {
            // Asked first: with the service away the reader would open with no room and no word.
            if (await roomJoin.away()) return void toasts.push(ROOMS_AWAY, "info");
            const failure = roomJoin.startOnSeries(cur.title);
            if (failure) toasts.push(failure, "error");
          }
        : undefined,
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
  }, [
    cur,
    path,
    covers,
    volumes,
    completeness,
    catalogChapters,
    library,
    readerCtl,
    openView,
    askConfirm,
    toasts,
    setOpenSeries,
    openSendTarget,
    downloads,
    roomJoin,
  ]);
}
