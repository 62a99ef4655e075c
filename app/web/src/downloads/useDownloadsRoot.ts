// What the root does for downloads: the one queue for the window's run, its enqueue handler with the user's
// download settings, the completion toast, the phone's requests and orders with the board it reads, and the
// queue's share of keep-awake.
import { useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import { opdsSetDownloads, opdsTakeDownloads, type DownloadStatus } from "../api/remote";
import { deviceIdCommand } from "../api/account";
import { chapterNumbers, libraryBytes, seriesVolumes } from "../api/library";
import { counted } from "../controls/format";
import type { ToastApi } from "../controls/toasts";
import { setKeepAwakeReason } from "../jobs/keepAwake";
import { getDownloadRoot } from "../library/roots";
import type { LibraryApi } from "../library/useLibrary";
import { logActivity } from "../notify/activity";
import { whileServing } from "../opds/serving";
import { sendNotification } from "../notify/send";
import type { ControlTarget } from "../remote/controls";
import {
  cancelDownload,
  chapterPages,
  downloadSeries,
  mangaMeta,
  ping,
  resolveVolumeCovers,
  search,
  searchAuthor,
  sources,
} from "../sources/suwayomi";
import { DOWNLOAD_KEYS } from "../store/keys";
import { readFlag } from "../store/storage";
import { isDesktop } from "../transport/desktop";
import {
  AutoCheck,
  autoCandidates,
  NextVolumeOffer,
  queueNewChapters,
  roomRequest,
  roomState,
  SeriesActions,
  type ActionTools,
  type LibraryRef,
  type MissingForOrganize,
  type RoomState,
  type RoomVolume,
} from "./actions";
import { logDownload } from "./history";
import { findOnSource, titleKey, type FindTools } from "./matching";
import type { DownloadResult, DownloadSeries, EnqueueRequest, QueueEntry } from "./model";
import { downloadControls, downloadsBoard, PHONE_MS, PhoneRequests, Refusals } from "./phone";
import { DownloadQueue } from "./queue";
import { SourceMatcher } from "./sourceMatch";
import { useDownloadDialogs, type DownloadDialogsApi, type DownloadDialogsState } from "./useDownloadDialogs";
import { addUsage } from "./usage";

export const findTools: FindTools = {
  sources,
  search,
  searchAuthor,
  chapterCount: async (id) => (await chapterPages(Number(id))).length,
};

const sourceChapters = async (id: number | string) =>
  (await chapterPages(Number(id))).map((c) => c.number).filter((n): n is number => typeof n === "number");

/** What a library folder holds: the volumes its archives make, and its chapter numbers. */
export async function ownedOf(
  path: string,
  volumeArchives: boolean,
): Promise<{ volumes: number[]; chapters: number[] }> {
  const list = await seriesVolumes<unknown>(path).catch(() => null);
  const volumes: number[] = [];
  const chapters = new Set<number>();
  for (const v of Array.isArray(list) ? list : []) {
    if (typeof v?.n !== "number") continue;
    volumes.push(v.n);
    for (const c of Array.isArray(v.chapters) ? v.chapters : []) if (typeof c?.num === "number") chapters.add(c.num);
  }
  if (!volumeArchives) for (const n of (await chapterNumbers(path).catch(() => null)) ?? []) chapters.add(n);
  return { volumes, chapters: [...chapters] };
}

const AUTO_FIRST_MS = 90_000;
const AUTO_EVERY_MS = 30 * 60_000;

/** The user's download settings that every request carries. */
export const downloadSettings = () => ({
  deleteLoose: readFlag(DOWNLOAD_KEYS.deleteLoose, false),
  chaptersFolder: readFlag(DOWNLOAD_KEYS.rawChaptersFolder, true),
  volumesInRoot: readFlag(DOWNLOAD_KEYS.volumesInRoot, false),
});

let device: Promise<string> | null = null;
const deviceId = () => (device ??= deviceIdCommand().catch(() => ""));

export interface DownloadsRootInputs {
  toasts: ToastApi;
  library: LibraryApi;
  openView: (id: string) => void;
  /** The catalogue, once its client exists; empty until then. */
  catalogue?: () => DownloadSeries[];
  /** Change whenever the catalogue or its update information does. */
  catalogueVersion?: unknown;
  feedVersion?: unknown;
  /** The followed catalogue series, when one last had new chapters, and whether that was lately. */
  followed?: () => readonly (string | number)[];
  updatedAt?: (id: string) => string | undefined;
  updatedRecently?: (id: string) => boolean;
  openDiscover?: (title: string) => void;
  /** The catalogue series with its plan, fetched first when needed. */
  withPlan?: (series: DownloadSeries) => Promise<DownloadSeries>;
  orgDefaults: () => { format: string; nameTemplate: string | null };
}

export interface DownloadsApi {
  queue: DownloadQueue;
  /** The views' enqueue: the settings added and the "Added …" toast shown. */
  enqueue: (r: EnqueueRequest) => string;
  items: QueueEntry[];
  pending: number;
  active: number;
  controlTarget: ControlTarget;
  /** The other views' ways in. */
  actions: {
    /** Queues what is new of a catalogue series (into its library folder when the library has it). */
    queueNewChapters(series: DownloadSeries): Promise<number | "down">;
    completeVolumesOnly(): boolean;
    organizeMissing(r: MissingForOrganize, quiet: boolean): Promise<boolean>;
    series: SeriesActions;
    nextVolume: NextVolumeOffer;
    room(v: RoomVolume): Promise<string>;
    roomState(v: RoomVolume, inLibrary: boolean): RoomState;
    matcher: SourceMatcher;
    openDialog: DownloadDialogsApi["openDialog"];
    askOwned: DownloadDialogsApi["askOwned"];
  };
  /** The dialogs the views open, for the root to place. */
  dialogs: DownloadDialogsState;
}

function makeQueue(live: { current: DownloadsRootInputs }, publish: () => void): DownloadQueue {
  const q: DownloadQueue = new DownloadQueue({
    download: (e, plan, seriesName, onProgress) =>
      downloadSeries(
        {
          mangaId: e.mangaId,
          libraryRoot: e.libraryRoot,
          seriesName,
          plan,
          format: e.format,
          nameTemplate: e.nameTemplate,
          deleteLoose: e.deleteLoose,
          raw: e.chapterPull,
          chaptersFolder: e.chaptersFolder,
          volumesInRoot: e.volumesInRoot,
          force: e.force,
        },
        onProgress,
      ) as Promise<DownloadResult | null>,
    cancel: cancelDownload,
    resolveCovers: resolveVolumeCovers,
    libraryBytes,
    log: (type, fields) => void logActivity(type, fields),
    notify: (kind, title, body) => void sendNotification(kind, title, body),
    finished: (e, result) => {
      void deviceId().then((d) => logDownload(e, result.volumes?.length ?? 0, result.chapters_downloaded ?? 0, d));
      onFinished(live.current, e, result);
    },
    addUsage: (bytes) => addUsage(q.items, bytes),
    keepAwake: (on) => setKeepAwakeReason("downloads", on),
    now: Date.now,
  });
  q.subscribe(publish);
  q.progress.subscribe(publish);
  return q;
}

/** The root's completion handler: the library looks again, and the toast tells what arrived. */
function onFinished(inputs: DownloadsRootInputs, _e: QueueEntry, r: DownloadResult): void {
  inputs.library.folders.autoRescan();
  if (r.cancelled) return;
  const skipped = r.skipped_pages?.length ?? 0;
  let text = `Downloaded ${counted(r.chapters_downloaded ?? 0, "chapter")} · ${counted(r.volumes?.length ?? 0, "volume")}.`;
  if (skipped > 0) text += ` ${counted(skipped, "page")} unavailable on the source.`;
  inputs.toasts.push(text, skipped > 0 ? "info" : "success", 4200, {
    label: "View",
    onClick: () => inputs.openView("downloads"),
  });
}

/** The root's enqueue handler and the other views' ways in, made once for the window's run. */
function makeActions(
  queue: DownloadQueue,
  live: { current: DownloadsRootInputs },
  dialogs: { current: DownloadDialogsApi | null },
) {
  const enqueue = (r: EnqueueRequest) => {
    const id = queue.enqueue({ ...r, ...downloadSettings() });
    const title = r.seriesTitle || r.series?.title || "series";
    live.current.toasts.push(`Added “${title}” to the download queue.`, "success", 4200, {
      label: "View",
      onClick: () => live.current.openView("downloads"),
    });
    return id;
  };
  const completeOnly = () => readFlag(DOWNLOAD_KEYS.completeVolumesOnly, false);
  const tools: ActionTools = {
    connected: async () => (await ping()).connected,
    hasSources: async () => (await findTools.sources()).length > 0,
    find: (what, compare) => findOnSource(findTools, what, compare),
    chapters: sourceChapters,
    owned: ownedOf,
    enqueue,
    enqueueQuiet: (r) => queue.enqueue({ ...r, ...downloadSettings() }),
    downloadRoot: getDownloadRoot,
    orgDefaults: () => live.current.orgDefaults(),
    toast: (text, kind, ms, action) => void live.current.toasts.push(text, kind, ms, action),
    openView: (id) => live.current.openView(id),
    openDiscover: (title) => live.current.openDiscover?.(title),
    items: () => queue.items,
    catalogue: () => live.current.catalogue?.() ?? [],
  };
  const auto = new AutoCheck(tools);
  const check = () => {
    if (!isDesktop || !readFlag(DOWNLOAD_KEYS.autoFollow, false)) return;
    const i = live.current;
    const candidates = autoCandidates(
      i.catalogue?.() ?? [],
      i.library.series,
      i.followed?.() ?? [],
      i.updatedRecently ?? (() => false),
      queue.items,
    );
    if (candidates.length > 0) void auto.run(candidates, completeOnly());
  };
  const seriesActions = new SeriesActions(tools);
  const libraryOf = (series: DownloadSeries): LibraryRef | null => {
    const id = String(series.id ?? "");
    const key = titleKey(series.title ?? "");
    const lib = live.current.library.series.find(
      (s) => (id && String(s.catalogId ?? "") === id) || (key && titleKey(s.title) === key),
    );
    return lib?.path ? lib : null;
  };
  const api: DownloadsApi["actions"] = {
    queueNewChapters: (series) => queueNewChapters(tools, series, libraryOf(series), completeOnly()),
    completeVolumesOnly: completeOnly,
    organizeMissing: (r, quiet) => seriesActions.organizeMissing(r, quiet),
    series: seriesActions,
    nextVolume: new NextVolumeOffer(tools),
    room: (v) => roomRequest(tools, v, isDesktop),
    roomState: (v, inLibrary) => roomState(queue.items, queue.progress.get, v, inLibrary),
    matcher: new SourceMatcher({
      search,
      searchAuthor,
      meta: (id) => mangaMeta(Number(id), false),
      chapterCount: async (id) => (await chapterPages(Number(id), false)).length,
    }),
    openDialog: (series, request) => dialogs.current?.openDialog(series, request),
    askOwned: (series, ask) => dialogs.current?.askOwned(series, ask) ?? Promise.resolve(null),
  };
  return { enqueue, actions: { check, api } };
}

export function useDownloadsRoot(inputs: DownloadsRootInputs): DownloadsApi {
  const live = useRef(inputs);
  live.current = inputs;
  const board = useRef<{ refusals: Refusals; publish: () => void } | null>(null);
  const queueRef = useRef<DownloadQueue | null>(null);
  if (!board.current) {
    const refusals = new Refusals();
    const publish = () => {
      const q = queueRef.current;
      if (q && isDesktop) opdsSetDownloads(downloadsBoard(q, refusals.current()) as DownloadStatus[]);
    };
    board.current = { refusals, publish };
  }
  queueRef.current ??= makeQueue(live, board.current.publish);
  const queue = queueRef.current;
  const items = useSyncExternalStore(queue.subscribe, queue.snapshot);

  useEffect(() => {
    queue.poke();
    if (!isDesktop) return;
    const { refusals, publish } = board.current!;
    publish();
    const phone = new PhoneRequests({
      take: opdsTakeDownloads,
      catalogue: () => live.current.catalogue?.() ?? [],
      withPlan: (series) => live.current.withPlan?.(series) ?? Promise.resolve(series),
      connected: async () => (await ping()).connected,
      find: async (series) => {
        const f = await findOnSource(findTools, series);
        return f ? { mangaId: f.series.id, matchTitle: f.series.title } : null;
      },
      enqueue: (r) =>
        queue.enqueue({
          ...r,
          libraryRoot: getDownloadRoot(),
          format: live.current.orgDefaults().format,
          nameTemplate: live.current.orgDefaults().nameTemplate,
          ...downloadSettings(),
        }),
      items: () => queue.items,
      refuse: (r, title, reason) => {
        refusals.record(r, title, reason);
        publish();
      },
      toast: (m) => void live.current.toasts.push(m, "info"),
    });
    const cycle = () => void phone.cycle();
    return whileServing(() => {
      cycle();
      const timer = setInterval(cycle, PHONE_MS);
      return () => clearInterval(timer);
    });
  }, [queue]);

  const dialogsRef = useRef<DownloadDialogsApi | null>(null);
  const made = useRef<ReturnType<typeof makeActions> | null>(null);
  made.current ??= makeActions(queue, live, dialogsRef);
  const { enqueue, actions } = made.current;
  const dialogs = useDownloadDialogs(enqueue, () => live.current.orgDefaults());
  dialogsRef.current = dialogs;

  // The automatic check: 90 s after start, every 30 minutes, and whenever the catalogue changes.
  useEffect(() => {
    if (!isDesktop) return;
    let every: ReturnType<typeof setInterval> | null = null;
    const first = setTimeout(() => {
      actions.check();
      every = setInterval(actions.check, AUTO_EVERY_MS);
    }, AUTO_FIRST_MS);
    return () => {
      clearTimeout(first);
      if (every) clearInterval(every);
    };
  }, [actions]);
  const started = useRef(false);
  useEffect(() => {
    if (started.current) actions.check();
    started.current = true;
  }, [actions, inputs.catalogueVersion, inputs.feedVersion]);

  const controlTarget = useMemo(
    () => downloadControls(queue, board.current!.refusals, board.current!.publish),
    [queue],
  );

  return {
    queue,
    enqueue,
    items,
    pending: items.filter((e) => e.status === "queued" || e.status === "active").length,
    active: items.filter((e) => e.status === "active").length,
    controlTarget,
    actions: actions.api,
    dialogs: dialogs.state,
  };
}
