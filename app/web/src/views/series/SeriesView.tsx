// One series of the library: hero, counts and actions, then its volumes and chapters with what has been read.
import { useState } from "react";
import { resumePosition } from "../../library/progress";
import { useSeriesDetails } from "../../library/useSeriesDetails";
import { useCollections, useLibraryRoot, useNav, usePages, type SeriesInputs } from "../../frameState/context";
import { readText, writeText } from "../../store/storage";
import { type MenuItem } from "../../controls/ActionMenu";
import { ChapterGroups } from "./ChapterGroups";
import { CatalogueTiles, PagelinChip, useCatalogueSide } from "./CatalogueLinks";
import { SourceChips } from "./SourceChips";
import { SeriesHero } from "./SeriesHero";
import { SeriesTabs } from "./SeriesTabs";
import { CollectionsMenu, StatusMenu } from "../shared/SeriesMenus";
import {
  chapterGroups,
  currentRowIndex,
  isChapterUnit,
  isRowRead,
  labelPrefix,
  readFraction,
  resumeLabel,
  rowIndices,
  unreadableChapters,
  type ReadContext,
  type VolumeRow,
} from "../../library/volumeRows";
import { SelectionBar, VolumeGrid, VolumeList, type RowView } from "./VolumeCards";
import { seriesKey } from "../../library/series";
import { useSeriesTranslation } from "../../translate/useSeriesTranslation";
import "./series.css";
import { SERIES_LAYOUT_KEY } from "../../store/keys";
import { TrackingSheet } from "./TrackingSheet";
import { useMoreActions } from "./moreActions";
import { pickedActions } from "./pickedActions";
import { useMissing } from "./MissingCard";
import { trackedSeriesAt } from "../../tracking/store";

export { withoutHome } from "./moreActions";

export default function SeriesView() {
  const { seriesInputs } = useLibraryRoot();
  if (!seriesInputs) return <div className="pln-view pln-series-none">No series is open.</div>;
  return <Series key={seriesInputs.cur.id + "\u0000" + (seriesInputs.cur.path ?? "")} {...seriesInputs} />;
}

// Keyed by the series, so changing it starts over with a fresh selection, tab, page counts and size.
function Series(p: SeriesInputs) {
  const { cur, volumes: rows } = p;
  const pagesHost = usePages();
  const collections = useCollections();
  const { library } = useLibraryRoot();
  const { openPlugins, openView } = useNav();
  const [tracking, setTracking] = useState(false);
  // The list with the catalogue merged in knows which catalogue entry the series is.
  const merged = library.series.find((s) => s.id === cur.id);
  const catalogId = merged?.matched && typeof merged.catalogId === "string" ? merged.catalogId : "";
  const path = cur.path ?? "";
  const read = cur.read || 0;
  const unit = isChapterUnit(rows);
  const prefix = labelPrefix(rows);
  const [layout, setLayoutState] = useState<"grid" | "list">(() =>
    readText(SERIES_LAYOUT_KEY) === "list" ? "list" : "grid",
  );
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [collapsed, setCollapsed] = useState<Set<string>>(new Set());

  const resume = resumePosition(cur).chapterIndex;
  const { tab: ownTab, setTab: setOwnTab, pageCounts, bytes, previews, remembered } = useSeriesDetails(cur, rows, unit);
  const side = useCatalogueSide(cur.title);
  // The catalogue's tabs ride beside the series' own: while one shows, neither own tab does.
  const [sideTab, setSideTab] = useState<"related" | "similar" | null>(null);
  const tab = sideTab ?? ownTab;
  const setTab = (t: "volumes" | "chapters") => {
    setSideTab(null);
    setOwnTab(t);
  };

  const translation = useSeriesTranslation({
    path,
    title: cur.title,
    prefsKey: seriesKey(cur),
    cover: cur.coverImage ?? "",
    rows,
    previews,
    pageCounts,
    unit,
  });
  const ctx: ReadContext = { read, overrides: cur.volOverrides, pageCounts, remembered };
  const current = currentRowIndex(rows, resume);
  const views: RowView[] = rows.map((row, i) => ({
    row,
    read: isRowRead(rows, i, ctx),
    fraction: readFraction(rows, i, ctx),
    current: read > 0 && i === current,
    overridden: typeof cur.volOverrides?.[row.n] === "boolean",
    preview: previews[row.n] ?? "",
    unreadable: unreadableChapters(rows, i, pageCounts).length,
    chapters: rowIndices(rows, i).length,
    translation: translation.state(i),
  }));
  const resumeText = resumeLabel(rows, read, resume);
  const groups = chapterGroups(rows);

  const setLayout = (l: "grid" | "list") => {
    setLayoutState(l);
    writeText(SERIES_LAYOUT_KEY, l);
    if (l === "list") setSelected(new Set());
  };
  const toggle = (n: string) =>
    setSelected((s) => {
      const next = new Set(s);
      if (next.has(n)) next.delete(n);
      else next.add(n);
      return next;
    });
  const override = (ns: string[], to: boolean) => {
    p.onSetVolOverrides({ ...(cur.volOverrides ?? {}), ...Object.fromEntries(ns.map((n) => [n, to])) });
    setSelected(new Set());
  };
  const openRow = (row: VolumeRow) => p.onOpenVolume(row.startIndex);
  const { editActions, sendPicked } = pickedActions({ cur, rows, unit, pagesHost, send: p.onSendToDevice });
  const rowActions = (v: RowView): MenuItem[] => [
    ...(v.read ? [] : [{ label: "Mark read", onSelect: () => override([v.row.n], true) }]),
    ...(v.read ? [{ label: "Mark unread", onSelect: () => override([v.row.n], false) }] : []),
    ...translation.action([v.row.n]),
    ...editActions([v.row.n]),
  ];
  const chosen = [...selected];
  const selectionActions: MenuItem[] = [
    { label: "Mark read", onSelect: () => override(chosen, true) },
    { label: "Mark unread", onSelect: () => override(chosen, false) },
    ...translation.action(chosen).map((a) => ({ ...a, onSelect: () => (a.onSelect(), setSelected(new Set())) })),
    ...editActions(chosen).map((a) => ({ ...a, onSelect: () => (a.onSelect(), setSelected(new Set())) })),
    ...sendPicked(chosen).map((a) => ({ ...a, onSelect: () => (a.onSelect(), setSelected(new Set())) })),
  ];

  const moreActions = useMoreActions({
    inputs: p,
    unit,
    catalogId,
    openView,
    openTracking: () => setTracking(true),
  });
  const missing = useMissing(p, rows);

  return (
    <div className="pln-series">
      <SeriesHero
        cur={cur}
        read={read}
        resumeText={resumeText}
        goLibrary={p.goLibrary}
        goReader={p.goReader}
        moreActions={moreActions}
        listMenus={
          catalogId && (
            <>
              <StatusMenu api={collections} catalogId={catalogId} />
              <CollectionsMenu api={collections} catalogId={catalogId} />
            </>
          )
        }
      />

      {side.entry && (
        <div className="pln-series-links">
          <PagelinChip entry={side.entry} />
          <SourceChips entry={side.entry} />
        </div>
      )}
      <SeriesTabs
        unit={unit}
        tab={tab}
        setTab={setTab}
        setSideTab={setSideTab}
        counts={{
          rows: rows.length,
          chapters: cur.chapters,
          related: side.related.length,
          similar: side.similar.length,
        }}
        bytes={bytes}
        collapse={
          !unit && groups.length > 1
            ? {
                all: collapsed.size === groups.length,
                toggle: () =>
                  setCollapsed(collapsed.size === groups.length ? new Set() : new Set(groups.map((g) => g.row.n))),
              }
            : null
        }
        layout={layout}
        setLayout={setLayout}
      />

      {selected.size > 0 && (
        <SelectionBar
          count={selected.size}
          total={rows.length}
          allSelected={selected.size === rows.length}
          selectAll={() => setSelected(new Set(rows.map((r) => r.n)))}
          clear={() => setSelected(new Set())}
          actions={selectionActions}
        />
      )}

      <div className="pln-series-body" role="tabpanel">
        {/* Chapter-unit rows are cards on the chapters tab, as volumes are on the volumes tab. */}
        {((tab === "volumes" && !unit && layout === "grid") || (tab === "chapters" && unit)) && (
          <VolumeGrid
            views={views}
            prefix={prefix}
            selected={selected}
            toggle={toggle}
            open={openRow}
            rowActions={rowActions}
            after={missing.card}
          />
        )}
        {tab === "volumes" && !unit && layout === "list" && (
          <VolumeList views={views} prefix={prefix} open={openRow} openChapter={p.onOpenChapter} after={missing.card} />
        )}
        {tab === "chapters" && !unit && (
          <ChapterGroups
            groups={groups}
            read={read}
            resume={resume}
            pageCounts={pageCounts}
            remembered={remembered}
            collapsed={collapsed}
            toggleGroup={(n) =>
              setCollapsed((s) => {
                const next = new Set(s);
                if (next.has(n)) next.delete(n);
                else next.add(n);
                return next;
              })
            }
            openChapter={p.onOpenChapter}
          />
        )}
        {(tab === "related" || tab === "similar") && <CatalogueTiles list={side[tab]} />}
        {rows.length === 0 && !sideTab && <p className="pln-dim">No chapters found in this folder.</p>}
      </div>
      {missing.dialog}
      {tracking && (
        <TrackingSheet
          series={
            trackedSeriesAt(seriesKey(cur)) ?? {
              id: String(cur.id),
              title: cur.title,
              path: cur.path,
              coverImage: cur.coverImage,
              chapters: cur.chapters,
              read,
            }
          }
          onClose={() => setTracking(false)}
          goPlugins={() => openPlugins()}
        />
      )}
    </div>
  );
}
