// A series beside the list: its header, actions and notices, and its tabs. Escape or a click outside
// closes it after its closing animation.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type KeyboardEvent } from "react";
import type { Item } from "../../discover/items";
import { relatedAndSimilar } from "../../catalog/matching";
import { itemsOf } from "../../discover/items";
import { useSeriesData } from "../../discover/useSeriesData";
import {
  useCatalogue,
  useDiscoverQueue,
  useDownloads,
  useLibraryRoot,
  useNav,
  useReleases,
} from "../../frameState/context";
import { discover } from "../../discover/discoverState";
import type { Marks } from "./DiscoverCard";
import { DiscoverCard } from "./DiscoverCard";
import { ChaptersTab } from "./ChaptersTab";
import { PanelActions, usePanelDownloads } from "./PanelActions";
import { PanelHeader } from "./PanelHeader";
import { VolumesTab } from "./VolumesTab";
import { SourcesTab } from "./SourcesTab";
import { useSeriesPin, useSourceRows, type RowTools } from "../../discover/useSourceRows";
import { chapterPages, sources } from "../../sources/suwayomi";
import { usePageCounts } from "../../discover/usePageCounts";
import { askRequests } from "../../contrib/ask";
import { saveVolumeChapters } from "../../catalog/corrections";
import { viewDef } from "../../frameState/viewCatalogue";

export const CLOSE_MS = 150;

interface Props {
  /** The half's scroller: the panel covers its right side. */
  container: HTMLElement | null;
  item: Item;
  marks: Marks;
  onClose: () => void;
  onOpen: (it: Item) => void;
}

type Tab = "volumes" | "chapters" | "sources" | "related";

function noticeOf(m: Marks): string | null {
  if (m.newChapters && m.newVolume) return "New chapters and a new volume organization were added recently.";
  if (m.newChapters) return "New chapters are available to download.";
  if (m.newVolume) return "A new volume organization was added recently.";
  return null;
}

/** Where the panel stands: over the right side of its half, at most 820 px or 92 % of it wide. */
function usePlace(container: HTMLElement | null): CSSProperties | undefined {
  const [place, setPlace] = useState<CSSProperties>();
  useLayoutEffect(() => {
    if (!container) return;
    const measure = () => {
      const r = container.getBoundingClientRect();
      if (r.width === 0) return;
      setPlace({
        top: r.top,
        bottom: window.innerHeight - r.bottom,
        right: window.innerWidth - r.right,
        width: Math.min(820, Math.round(0.92 * r.width)),
      });
    };
    measure();
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, [container]);
  return place;
}

export function SeriesPanel({ container, item, marks, onClose, onOpen }: Props) {
  const place = usePlace(container);
  const catalogue = useCatalogue();
  const { library, showSeries } = useLibraryRoot();
  const downloads = useDownloads();
  const { openView } = useNav();
  const discoverDownloads = useDiscoverQueue();
  const releases = useReleases();
  const data = useSeriesData(item, catalogue);
  const [closing, setClosing] = useState(false);
  const [tab, setTab] = useState<Tab>("volumes");
  const box = useRef<HTMLElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  const dl = usePanelDownloads(item, data);

  const matcher = downloads?.actions.matcher;
  const rowTools = useMemo<RowTools | null>(
    () =>
      matcher ? { sources, find: (id, s) => matcher.find(id, s), chapters: (id) => chapterPages(Number(id)) } : null,
    [matcher],
  );
  const [round, setRound] = useState(0);
  const sourceRows = useSourceRows(rowTools, data.series, data.plan, round);
  const pin = useSeriesPin(item.id);
  // A new pin answers for its source: ask the sources again.
  const pinKey = pin ? `${pin.sourceId}:${pin.mangaId}` : "";
  const lastPin = useRef(pinKey);
  useEffect(() => {
    if (lastPin.current === pinKey) return;
    lastPin.current = pinKey;
    setRound((r) => r + 1);
  }, [pinKey]);
  const pages = usePageCounts(discoverDownloads, item.s, !!releases?.on && tab === "chapters");
  const related = relatedAndSimilar(catalogue.list, item.s);
  const more = itemsOf([...related.related, ...related.similar]);
  const tabs: [Tab, string, number][] = [
    ["volumes", "Volumes", data.plan.length],
    ["chapters", "Chapters", data.groups.reduce((n, g) => n + g.chapters.length, 0)],
    ...(sourceRows && sourceRows.length > 0
      ? [["sources", "Sources", sourceRows.length] as [Tab, string, number]]
      : []),
    ...(more.length > 0 ? [["related", "More like this", more.length] as [Tab, string, number]] : []),
  ];

  useEffect(() => {
    if (!closing) return;
    const t = setTimeout(() => close.current(), CLOSE_MS);
    return () => clearTimeout(t);
  }, [closing]);
  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => e.key === "Escape" && setClosing(true);
    const onDown = (e: MouseEvent) => {
      const t = e.target as Element | null;
      // A click on a dialog or menu the panel opened is not outside.
      if (box.current && t && !box.current.contains(t) && !t.closest?.("[role=dialog],[role=listbox]"))
        setClosing(true);
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("mousedown", onDown);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("mousedown", onDown);
    };
  }, []);
  useEffect(() => setTab("volumes"), [item.key]);

  const onTabKey = (e: KeyboardEvent) => {
    const i = tabs.findIndex((t) => t[0] === tab);
    const to =
      e.key === "ArrowRight"
        ? (i + 1) % tabs.length
        : e.key === "ArrowLeft"
          ? (i - 1 + tabs.length) % tabs.length
          : e.key === "Home"
            ? 0
            : e.key === "End"
              ? tabs.length - 1
              : -1;
    if (to < 0) return;
    e.preventDefault();
    setTab(tabs[to][0]);
    box.current?.querySelectorAll<HTMLElement>("[role=tab]")[to]?.focus();
  };
  const notice = noticeOf(marks);
  const libSeries = library.series.find((s) => s.path && dl.titleKeyOf(s.title) === item.titleKey) ?? null;

  return (
    <aside
      ref={box}
      style={place}
      className={`pln-dpanel${closing ? " pln-closing" : ""}`}
      aria-label={item.title}
      role="complementary"
    >
      <button type="button" className="pln-dpanel-close" aria-label="Close" onClick={() => setClosing(true)}>
        ✕
      </button>
      <PanelHeader
        item={item}
        onLabel={(l) => {
          discover.setRules({
            ...discover.state().rules,
            include: [l],
            genres: discover.state().rules.genres.filter((g) => g.toLowerCase() !== l.toLowerCase()),
          });
          setClosing(true);
        }}
      />
      <PanelActions item={item} data={data} dl={dl} libSeries={libSeries} />
      {notice && <p className="pln-dpanel-notice">{notice}</p>}
      <div className="pln-dtabs" role="tablist" aria-label="Series" onKeyDown={onTabKey}>
        {tabs.map(([id, label, count]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            tabIndex={tab === id ? 0 : -1}
            className={`pln-dtab${tab === id ? " pln-on" : ""}`}
            onClick={() => setTab(id)}
          >
            {label} · {count}
          </button>
        ))}
      </div>
      <div role="tabpanel" className="pln-dtabpanel">
        {tab === "volumes" &&
          (data.status === "loading" && data.plan.length === 0 ? (
            <p className="pln-dpanel-dim">Loading the volumes…</p>
          ) : data.status === "error" && data.plan.length === 0 ? (
            <p className="pln-dpanel-dim">
              Couldn't load the volumes. Check your connection and open the series again.
            </p>
          ) : data.status === "limit" && data.plan.length === 0 ? (
            <p className="pln-dpanel-dim">{catalogue.planLimitMessage()}</p>
          ) : (
            <VolumesTab
              seriesId={item.id}
              plan={data.plan}
              covers={data.covers}
              owned={dl.owned.volumes}
              items={dl.items}
              pending={data.pending}
              fresh={data.fresh}
              canDownload={dl.available}
              busy={dl.busy}
              onDownload={(vols, key) => dl.download({ volumes: vols }, key)}
              onRead={() => libSeries && showSeries(libSeries, "series")}
              onAddRange={
                item.id && viewDef("requests")
                  ? (volumes) => {
                      askRequests({ fix: item.id, volumes });
                      openView("requests");
                    }
                  : null
              }
              onSaveRange={item.id ? (n, chapters) => saveVolumeChapters(item.id, n, chapters) : null}
            />
          ))}
        {tab === "chapters" && (
          <ChaptersTab
            seriesId={item.id}
            groups={data.groups}
            owned={dl.owned.chapters}
            items={dl.items}
            canDownload={dl.available}
            busy={dl.busy}
            pages={pages}
            onDownload={(chapters, key) => dl.download({ chapters }, key, true)}
          />
        )}
        {tab === "sources" && sourceRows && (
          <SourcesTab
            seriesId={item.id}
            series={data.series}
            plan={data.plan}
            rows={sourceRows}
            pin={pin}
            hasPlan={data.plan.length > 0}
            onRefresh={() => setRound((r) => r + 1)}
            onPlugins={() => openView("plugins")}
          />
        )}
        {tab === "related" && (
          <div className="pln-drail-row pln-dmore">
            {more.map((it) => (
              <DiscoverCard
                key={it.key}
                item={it}
                marks={{ ...marks, recent: false, newChapters: false, newVolume: false, owned: false, isNew: false }}
                onOpen={onOpen}
              />
            ))}
          </div>
        )}
      </div>
    </aside>
  );
}
