// The catalogue to browse: a spotlight and rails on the front page, then every series as cards or rows,
// searched, filtered and sorted; 120 drawn at a time, more as the end comes near.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { scrollParent } from "../../browse/scrollParent";
import { useHeroBox } from "../../browse/useHeroBox";
import { discover, useDiscoverState } from "../../discover/discoverState";
import type { Item } from "../../discover/items";
import { addedGroups } from "../../discover/listModel";
import { useDiscoverList } from "../../discover/useDiscoverList";
import { reportPopularSearch } from "../../discover/popularSearch";
import { useCatalogue, useLibraryRoot, useNav, useReleases } from "../../frameState/context";
import { viewDef } from "../../frameState/viewCatalogue";
import { useFollows } from "../../releases/follows";
import { useSiteConfigured } from "../../site/siteStatus";
import { DiscoverCard, DiscoverRow } from "./DiscoverCard";
import { noteScroll } from "./DiscoverCover";
import { DiscoverToolbar } from "./DiscoverToolbar";
import { CatalogueSkeleton, EmptyResults } from "./EmptyResults";
import { NoSiteNote } from "../shared/NoSiteNote";
import { DiscoverSpotlight, Rails } from "./FrontPage";
import { SeriesPanel } from "./SeriesPanel";
import { askRequests } from "../../contrib/ask";
import "../../browse/browse.css";
import "./discover.css";

const BACK_TO_TOP_AFTER = 360;
/** More entries are drawn once the end is this many screen heights away. */
const MORE_WITHIN = 1.5;

export default function DiscoverView() {
  const catalogue = useCatalogue();
  const releases = useReleases();
  const { library } = useLibraryRoot();
  const { openView } = useNav();
  const st = useDiscoverState();
  const site = useSiteConfigured();
  const following = useFollows();
  const [now] = useState(() => Date.now());
  const libraryTitles = useMemo(() => library.series.map((s) => s.title), [library.series]);
  const list = useDiscoverList(st, {
    catalogue: catalogue.list,
    feed: catalogue.feed,
    libraryTitles,
    following,
    trackerOn: releases.on,
    now,
  });
  const [recentKey, setRecentKey] = useState<string | null>(null);
  const [open, setOpen] = useState<Item | null>(null);
  const query = useRef(st.query);
  query.current = st.query;
  const onOpen = useCallback((it: Item) => {
    setOpen(it);
    if (query.current.trim()) reportPopularSearch(it.id || null, it.title);
  }, []);
  const openRef = useRef(open);
  openRef.current = open;
  const onClose = useCallback(() => {
    const it = openRef.current;
    setOpen(null);
    if (!it) return;
    setRecentKey(it.key);
    const cards = view.current?.querySelectorAll<HTMLElement>("[data-series]") ?? [];
    [...cards].find((c) => c.dataset.series === it.key)?.scrollIntoView?.({ block: "nearest" });
  }, []);
  // A series another view asked for opens once the catalogue holds it.
  useEffect(() => {
    if (!st.openId) return;
    const it = list.items.find((x) => x.id === st.openId);
    if (!it) return;
    discover.opened();
    onOpen(it);
  }, [st.openId, list.items, onOpen]);

  const view = useRef<HTMLDivElement>(null);
  const [container, setContainer] = useState<HTMLElement | null>(null);
  const [farDown, setFarDown] = useState(false);
  const total = list.shown.length;
  const totalRef = useRef(total);
  totalRef.current = total;

  const nearEnd = useCallback((box: HTMLElement) => {
    if (box.scrollHeight - (box.scrollTop + box.clientHeight) < MORE_WITHIN * box.clientHeight)
      discover.showMore(totalRef.current);
  }, []);

  useLayoutEffect(() => {
    const box = scrollParent(view.current);
    setContainer(box);
    if (!box) return;
    box.scrollTop = discover.state().scrollTop;
    const onScroll = () => {
      noteScroll();
      discover.setScroll(box.scrollTop);
      setFarDown(box.scrollTop > BACK_TO_TOP_AFTER);
      nearEnd(box);
    };
    box.addEventListener("scroll", onScroll, { passive: true });
    return () => box.removeEventListener("scroll", onScroll);
  }, [nearEnd]);

  // A short page draws its next entries without waiting for a scroll.
  useEffect(() => {
    if (container && container.clientHeight > 0) nearEnd(container);
  }, [container, st.limit, total, nearEnd]);

  const front = list.frontPage;
  const heroBox = useHeroBox(container, view.current, [!!front && front.spotlight.length > 0]);
  const hero = front && front.spotlight.length > 0 && heroBox ? heroBox : null;

  const shown = list.shown.slice(0, st.limit);
  const grid = st.layout === "grid";
  const Entry = grid ? DiscoverCard : DiscoverRow;
  const entries = (items: Item[]) => (
    <div className={grid ? "pln-dgrid" : "pln-drows"}>
      {items.map((it) => (
        <Entry key={it.key} item={it} marks={list.marks(it, it.key === recentKey)} onOpen={onOpen} />
      ))}
    </div>
  );
  const requests = viewDef("requests")
    ? (kind: "request" | "add", q: string) => {
        askRequests(kind === "request" ? { request: { title: q, type: "series" } } : { add: q });
        openView("requests");
      }
    : undefined;
  const loading = catalogue.list.length === 0 && catalogue.refreshing;

  if (!site)
    return (
      <div ref={view} className="pln-view pln-discover">
        <h1 className="pln-sr-only">Discover</h1>
        <NoSiteNote title="No catalog in this build" />
      </div>
    );
  return (
    <div ref={view} className="pln-view pln-discover">
      <h1 className="pln-sr-only">Discover</h1>
      <DiscoverToolbar
        st={st}
        labels={list.labels}
        shownCount={total}
        hiddenCount={list.hiddenCount}
        hasResults={total > 0}
      />
      {hero && front && <DiscoverSpotlight picks={front.spotlight} box={hero} scrollRoot={container} onOpen={onOpen} />}
      {front && <Rails front={front} updates={list.updates} marks={list.marks} onOpen={onOpen} />}
      {st.seeAllFrom && (
        <div className="pln-dseeall">
          <button type="button" className="pln-btn pln-btn-ghost" onClick={discover.backFromSeeAll}>
            ← Back
          </button>
          <button type="button" className="pln-btn" onClick={() => discover.setReversed(!st.reversed)}>
            {st.reversed ? "Oldest first" : "Newest first"}
          </button>
        </div>
      )}
      {loading ? (
        <CatalogueSkeleton />
      ) : total === 0 ? (
        <EmptyResults
          st={st}
          hasCatalogue={list.items.length > 0}
          followCount={following.length}
          onRequest={requests}
        />
      ) : st.sort === "added" ? (
        addedGroups(shown, now).map((g) => (
          <section key={g.label} className="pln-dgroup" aria-label={g.label}>
            <h2 className="pln-dgroup-head">{g.label}</h2>
            {entries(g.items)}
          </section>
        ))
      ) : (
        <>
          {front && <h2 className="pln-dgroup-head">All series</h2>}
          {entries(shown)}
        </>
      )}
      {open && (
        <SeriesPanel
          key={open.key}
          container={container}
          item={open}
          marks={list.marks(open, false)}
          onClose={onClose}
          onOpen={onOpen}
        />
      )}
      {farDown && (
        <button type="button" className="pln-btn pln-dtop" onClick={() => container?.scrollTo({ top: 0 })}>
          ↑ Back to top
        </button>
      )}
    </div>
  );
}
