// What the root does for the release tracker: the switch, automatic follows of ongoing library series, plan
// requests for what is followed or matched, the updates list for the bell, and its system notifications.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { CatalogueApi } from "../catalog/useCatalogue";
import type { MatchedLibrarySeries, QueueItemRef, UpdateEntry } from "./updatesList";
import { entrySeries, updatesList } from "./updatesList";
import type { CatalogueSeries } from "../catalog/types";
import { notifyNewChapters } from "../notify/send";
import { useWindowEvent } from "../transport/windowEvents";
import { clearFollows, follows, mergeFollowsAtSignIn, setFollows, useFollows } from "./follows";
import {
  forgetReleaseTracker,
  sendFollows,
  setReleaseTracker,
  toggleFollow,
  trackerChosen,
  trackerOn,
} from "./tracker";

/** What the tracker needs of the download queue: its items, and queuing an entry's new chapters ("down" when
 *  the source server is not connected, 0 when there is nothing to queue, else how many were queued). */
export interface TrackerDownloads {
  items: readonly QueueItemRef[];
  queueNewChapters?: (series: CatalogueSeries) => Promise<"down" | number>;
  completeVolumesOnly: () => boolean;
}

export interface ReleaseTracker {
  on: boolean;
  setOn: (on: boolean) => void;
  /** Empty while the tracker is off. */
  updates: UpdateEntry[];
  followCount: number;
  toggleFollow: (id: unknown, title?: string) => void;
  /** Queues an entry's new chapters; absent without a download queue. */
  download?: (entry: UpdateEntry) => Promise<void>;
}

type Toast = (
  message: string,
  kind?: "info" | "success" | "error",
  duration?: number | null,
  action?: { label?: string; onClick: () => void } | null,
) => unknown;

interface Inputs {
  library: readonly MatchedLibrarySeries[];
  catalogue: CatalogueApi;
  signedInId: string | null;
  downloads: TrackerDownloads | null;
  /** The cover an updates entry shows for a library series. */
  covers?: (s: MatchedLibrarySeries) => string;
  toast: Toast;
  openView: (id: string) => void;
}

const NO_QUEUE: readonly QueueItemRef[] = [];

export function useReleaseTracker({
  library,
  catalogue,
  signedInId,
  downloads,
  covers,
  toast,
  openView,
}: Inputs): ReleaseTracker {
  const coversRef = useRef(covers);
  coversRef.current = covers;
  const [on, setOnState] = useState(trackerOn);
  useWindowEvent("pagelin:paneldrift", () => setOnState(trackerOn()));
  const followed = useFollows();
  const signedIn = signedInId !== null;

  // The first sign-in turns the tracker on, and every sign-in merges the follows with the account's; a sign-out
  // forgets the choice and the follows.
  useEffect(() => {
    if (!signedInId) return;
    if (!trackerChosen()) setReleaseTracker(true);
    void mergeFollowsAtSignIn();
  }, [signedInId]);
  useWindowEvent("pagelin:signout", () => {
    clearFollows();
    forgetReleaseTracker();
  });

  // Ongoing library series the catalogue knows are followed without asking.
  const signedInRef = useRef(signedIn);
  signedInRef.current = signedIn;
  useEffect(() => {
    const have = new Set(follows());
    const adding = library
      .filter((s) => s.matched && s.status === "Ongoing" && s.catalogId && !have.has(s.catalogId))
      .map((s) => s.catalogId!);
    if (adding.length === 0) return;
    setFollows([...follows(), ...new Set(adding)]);
    sendFollows(signedInRef.current);
  }, [library]);

  // Plans of what is followed or matched.
  const wantedPlans = useMemo(
    () => [...new Set([...followed, ...library.filter((s) => s.matched && s.catalogId).map((s) => s.catalogId!)])],
    [followed, library],
  );
  const { requestPlans } = catalogue;
  const wantedKey = wantedPlans.join(",");
  useEffect(() => {
    if (wantedPlans.length) requestPlans(wantedPlans);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [wantedKey]);

  const items = downloads?.items ?? NO_QUEUE;
  const all = useMemo(
    () =>
      updatesList(
        library,
        catalogue.list,
        catalogue.feed,
        followed,
        items,
        (s) => coversRef.current?.(s) ?? s.coverImage ?? "",
      ),
    [library, catalogue.list, catalogue.feed, followed, items],
  );
  const updates = useMemo(() => (on ? all : []), [on, all]);

  // A system notification when the list changes (ids and counts); unchanged counts are not told twice.
  const signature = updates.map((e) => `${e.id}:${e.newCount}`).join("|");
  useEffect(() => {
    if (!on || updates.length === 0) return;
    void notifyNewChapters(updates.map((e) => ({ id: e.id, title: e.title, count: e.newCount })));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [signature, on]);

  const listRef = useRef(catalogue.list);
  listRef.current = catalogue.list;
  const queueNew = downloads?.queueNewChapters;
  const completeOnly = downloads?.completeVolumesOnly;
  const download = useCallback(
    async (entry: UpdateEntry) => {
      const series = entrySeries(entry, listRef.current);
      if (!series || !queueNew) return openView("discover");
      toast(`Checking ${entry.title} for new chapters…`, "info");
      try {
        const answer = await queueNew(series);
        if (answer === "down")
          toast("Connect Suwayomi (Plugins) to download new chapters.", "error", null, {
            label: "Plugins",
            onClick: () => openView("plugins"),
          });
        else if (answer === 0)
          toast(
            completeOnly?.()
              ? `Nothing to download for ${entry.title} yet: its next volume isn't complete.`
              : `Nothing new to download for ${entry.title} yet.`,
            "info",
          );
        else
          toast(`Queued the new chapters of ${entry.title}.`, "success", undefined, {
            label: "Downloads",
            onClick: () => openView("downloads"),
          });
      } catch (e) {
        toast(e instanceof Error ? e.message : String(e), "error");
      }
    },
    [queueNew, completeOnly, toast, openView],
  );

  return {
    on,
    setOn: setReleaseTracker,
    updates,
    followCount: followed.length,
    toggleFollow: (id, title) => {
      const { message, kind } = toggleFollow(id, title, signedInRef.current);
      toast(message, kind);
    },
    download: queueNew ? download : undefined,
  };
}
