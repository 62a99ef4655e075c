// What the root holds for meeting other readers: the profile overlay card, the follow-list dialog and the
// reader the `user` page shows, with the view it was opened from.
import { lazy, Suspense, useCallback, useMemo, useRef, useState } from "react";
import type { AccountState } from "../../account/useAccount";
import type { CatalogueSeries } from "../../catalog/types";
import { discover } from "../../discover/discoverState";
import { catalogueCovers } from "../../community/covers";
import type { CommunityApi, FollowListTarget, ReaderContext, UserPage } from "../../community/communityApi";

// Drawn only once a reader's card or follow list is opened; their code loads then.
const ReaderOverlay = lazy(() => import("./ReaderOverlay").then((m) => ({ default: m.ReaderOverlay })));
const FollowListDialog = lazy(() => import("./FollowListDialog").then((m) => ({ default: m.FollowListDialog })));

interface Deps {
  account: AccountState;
  /** The user's own username, once the profile has loaded. */
  ownName: string | null;
  /** The reader whose card is open over the views (the profile state holds it: notices open it too). */
  readerCard: string | null;
  setReaderCard: (name: string | null) => void;
  catalogue: CatalogueSeries[];
  activeView: string;
  openView: (id: string) => void;
  /** Whether Discover is offered (series open there when it is). */
  discoverOffered: boolean;
  /** Opens the Rankings dialog on a board, where the root hosts it. */
  openRankings?: (board?: string) => void;
}

export function useCommunityRoot(d: Deps) {
  const {
    account,
    ownName,
    openView,
    discoverOffered,
    openRankings,
    readerCard: overlay,
    setReaderCard: setOverlay,
  } = d;
  const [lists, setLists] = useState<FollowListTarget | null>(null);
  const [userPage, setUserPage] = useState<UserPage | null>(null);
  const active = useRef(d.activeView);
  active.current = d.activeView;
  const isOwn = useCallback(
    (name: string) => !!ownName && name.localeCompare(ownName, undefined, { sensitivity: "accent" }) === 0,
    [ownName],
  );

  const openReaderPage = useCallback(
    (name: string) => {
      setOverlay(null);
      setLists(null);
      if (isOwn(name)) return openView("profile");
      setUserPage((p) => ({ name, from: active.current === "user" ? (p?.from ?? null) : active.current }));
      openView("user");
    },
    [isOwn, openView, setOverlay],
  );
  const leaveReaderPage = useCallback(() => {
    openView(userPage?.from ?? (discoverOffered ? "discover" : "library"));
  }, [openView, userPage, discoverOffered]);
  const openReader = useCallback(
    (name: string) => {
      setLists(null);
      setOverlay(name);
    },
    [setOverlay],
  );
  const covers = useMemo(() => catalogueCovers(d.catalogue), [d.catalogue]);
  const onOpenSeries = useMemo(
    () =>
      discoverOffered
        ? (id: string) => {
            setOverlay(null);
            discover.request({ series: id });
            openView("discover");
          }
        : undefined,
    [discoverOffered, openView, setOverlay],
  );
  const readerContext = useMemo<ReaderContext>(
    () => ({
      signedIn: !!account.user,
      userId: account.user?.id ?? null,
      showSignIn: account.showSignIn,
      coverOf: covers,
      onOpenSeries,
      isOwn,
      // The card gives way to the lists: two dialogs at once would both claim Escape.
      onOpenList: (owner, list) => {
        setOverlay(null);
        setLists({ owner, list });
      },
    }),
    [account.user, account.showSignIn, covers, onOpenSeries, setOverlay, isOwn],
  );
  const api = useMemo<CommunityApi>(
    () => ({
      openReader,
      openReaderPage,
      openFollowList: setLists,
      leaveReaderPage,
      userPage,
      openRankings,
      readerContext,
    }),
    [openReader, openReaderPage, leaveReaderPage, userPage, openRankings, readerContext],
  );
  const dialogs = (
    <Suspense fallback={null}>
      {overlay !== null && (
        <ReaderOverlay
          name={overlay}
          ctx={readerContext}
          onClose={() => setOverlay(null)}
          onOpenFull={openReaderPage}
        />
      )}
      {lists && (
        <FollowListDialog
          {...lists}
          signedIn={!!account.user}
          showSignIn={account.showSignIn}
          onOpenProfile={openReader}
          onClose={() => setLists(null)}
        />
      )}
    </Suspense>
  );
  return { api, dialogs };
}
