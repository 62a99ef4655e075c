// The Social page: who is online, what everyone reads, rooms anyone can join, the rankings, and the ways into
// Read Together. Its data is kept for the run and refreshed every minute while the page shows.
import { useCallback, useMemo, useRef } from "react";
import { ReaderSearch } from "../shared/ReaderSearch";
import { PageHeader } from "../../controls/PageHeader";
import { discover } from "../../discover/discoverState";
import { useAccount, useCatalogue, useCommunity, useLibraryRoot, useNav, useProfile } from "../../frameState/context";
import { recentReading } from "../../library/progress";
import { titleKeyOf } from "../../library/titleKey";
import { choosePeriod, mergePopular, type PopularSeries } from "../../social/popular";
import type { OnlineAnswer, OnlineReading } from "../../profiles/types";
import { awayParts, awayText, refresh, useSocialData, type SlotName } from "../../social/socialStore";
import { SITE_HOST } from "../../transport/site";
import { useSiteConfigured } from "../../site/siteStatus";
import { NoSiteNote } from "../shared/NoSiteNote";
import { recentlyRead } from "../../social/startRoom";
import { useTogetherEntry } from "../../social/togetherEntry";
import type { BoardId } from "../../social/boards";
import { OnlineSection } from "./OnlineSection";
import { PopularSection } from "./PopularSection";
import { RankingsSection } from "./RankingsSection";
import { RoomsSection } from "./RoomsSection";
import { SectionChips } from "./SectionChips";
import { SummaryLine } from "./SummaryLine";
import { TogetherSection } from "./TogetherSection";
import { SiteAway } from "./parts";
import "./social.css";

export const SUBTITLE = "Who's reading on Pagelin right now, what everyone's into, and rooms anyone can join.";

const BOARD_SLOTS: SlotName[] = ["chapters", "completed", "streak"];

/** The online answer without the user's own name, which the service may list too. */
export function withoutSelf(online: OnlineAnswer | null, ownName: string): OnlineAnswer | null {
  if (!online || !ownName) return online;
  const other = (r: { username: string }) => r.username.toLowerCase() !== ownName.toLowerCase();
  return { rows: online.rows.filter(other), recent: online.recent.filter(other) };
}

export default function SocialView() {
  const account = useAccount();
  const catalogue = useCatalogue();
  const { library } = useLibraryRoot();
  const { openView } = useNav();
  const community = useCommunity();
  const user = account.user;
  const site = useSiteConfigured();
  const data = useSocialData(user?.id ?? null);
  const together = useTogetherEntry();
  const profile = useProfile();
  const ownName = profile?.me?.username ?? "";
  const openProfile = community.openReader;
  const openRankings = useCallback((board: BoardId) => community.openRankings?.(board), [community]);
  const view = useRef<HTMLDivElement>(null);

  const online = useMemo(() => withoutSelf(data.online.data, ownName), [data.online.data, ownName]);
  const onlineRows = useMemo(() => {
    if (!online) return null;
    // Friends first, then readers the user follows, else the service's order.
    const rank = (r: { friend: boolean; following: boolean }) => (r.friend ? 0 : r.following ? 1 : 2);
    return { ...online, rows: [...online.rows].sort((a, b) => rank(a) - rank(b)) };
  }, [online]);

  const popular = useMemo(() => {
    const week = data.week.data ? mergePopular(data.week.data.rows, catalogue.list) : null;
    const month = data.month.data ? mergePopular(data.month.data.rows, catalogue.list) : null;
    const which = week && month ? choosePeriod(week, month) : month && !week ? "month" : "week";
    return which === "month"
      ? { list: month, days: data.month.data?.days ?? 30 }
      : { list: week, days: data.week.data?.days ?? 7 };
  }, [data.week.data, data.month.data, catalogue.list]);

  const libraryKeys = useMemo(() => new Set(library.series.map((s) => titleKeyOf(s.title))), [library.series]);
  const recent = useMemo(() => recentlyRead(recentReading(), library.series), [library.series]);
  const rooms = data.rooms.data ?? [];
  const away = awayText(data, SITE_HOST);

  const openInDiscover = useCallback(
    (id: string | null, title: string) => {
      discover.request(id ? { series: id } : { search: title });
      openView("discover");
    },
    [openView],
  );
  const openReading = useCallback((r: OnlineReading) => openInDiscover(r.id, r.title), [openInDiscover]);
  const openPopular = useCallback((p: PopularSeries) => openInDiscover(p.id, p.title), [openInDiscover]);
  const scrollTo = (id: string) =>
    view.current?.querySelector(`[data-social="${id}"]`)?.scrollIntoView?.({ behavior: "smooth", block: "start" });

  const chips = [
    together && { id: "together", label: "Read Together" },
    { id: "online", label: "Online now", count: online?.rows.length },
    rooms.length > 0 && { id: "rooms", label: "Public rooms" },
    { id: "popular", label: "Popular" },
    { id: "rankings", label: "Rankings" },
  ].filter((c): c is { id: string; label: string; count?: number } => !!c);

  if (!site)
    return (
      <div ref={view} className="pln-view pln-social">
        <PageHeader title="Social" subtitle={SUBTITLE} />
        <NoSiteNote title="No Social in this build" />
      </div>
    );
  return (
    <SiteAway.Provider value={!!away}>
      <div ref={view} className="pln-view pln-social">
        <PageHeader title="Social" subtitle={SUBTITLE}>
          <div className="pln-social-tools">
            <ReaderSearch onOpen={openProfile} />
            <button
              type="button"
              className="pln-btn"
              disabled={Object.values(data).some((s) => s.loading)}
              onClick={() => void refresh()}
            >
              Refresh
            </button>
          </div>
        </PageHeader>
        {away ? (
          <p className="pln-social-summary pln-social-away" role="status">
            {away}
          </p>
        ) : (
          <SummaryLine online={online} rooms={rooms.length} />
        )}
        <SectionChips chips={chips} view={view} onPick={scrollTo} />
        {together && (
          <TogetherSection
            entry={together}
            recent={recent}
            library={library.series}
            rooms={data.rooms.data ? rooms.length : null}
            showRooms={() => scrollTo("rooms")}
            away={awayParts(data).rooms}
          />
        )}
        <OnlineSection
          online={onlineRows}
          failed={!!data.online.error}
          signedIn={!!user}
          now={Date.now()}
          retry={() => void refresh(["online"])}
          openProfile={openProfile}
          openReading={openReading}
          signIn={account.showSignIn}
        />
        {(rooms.length > 0 || (!away && !data.rooms.data && !!data.rooms.error)) && (
          <RoomsSection
            rooms={rooms}
            failed={!!data.rooms.error}
            retry={() => void refresh(["rooms"])}
            has={(series) => libraryKeys.has(titleKeyOf(series))}
            join={together?.joinPublic}
            getIt={(series) => openInDiscover(null, series)}
          />
        )}
        <PopularSection
          list={popular.list}
          days={popular.days}
          failed={!!data.week.error || !!data.month.error}
          retry={() => void refresh(["week", "month"])}
          open={openPopular}
        />
        <RankingsSection
          boards={{ chapters: data.chapters, completed: data.completed, streak: data.streak }}
          ownName={ownName}
          signedIn={!!user}
          retry={() => void refresh(BOARD_SLOTS)}
          openBoard={openRankings}
          openProfile={openProfile}
          signIn={account.showSignIn}
        />
      </div>
    </SiteAway.Provider>
  );
}
