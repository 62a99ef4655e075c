// One series of the library: hero, counts and actions, then its volumes and chapters with what has been read.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { libraryBytes } from "../../api/library";
import { chapterThumbUrls, readerChapters } from "../../api/pages";
import { openFolder } from "../../api/shell";
import { plural } from "../../controls/format";
import { chapterPages, resumePosition } from "../../library/progress";
import { isDesktop } from "../../transport/desktop";
import { useRoot, type CoverTarget, type SeriesInputs } from "../../frameState/context";
import { readText, writeText } from "../../store/storage";
import { useWindowEvent } from "../../transport/windowEvents";
import { ActionMenu, type MenuItem } from "./ActionMenu";
import { ChapterGroups } from "./ChapterGroups";
import { StatusBadge } from "../../browse/badges";
import { scrollParent } from "../../browse/scrollParent";
import { CoverImage } from "../../covers/CoverImage";
import {
  chapterGroups,
  currentRowIndex,
  formatSize,
  isChapterUnit,
  isRowRead,
  labelPrefix,
  readFraction,
  resumeLabel,
  type PageCounts,
  type ReadContext,
  type VolumeRow,
} from "../../library/volumeRows";
import { SelectionBar, VolumeGrid, VolumeList, type RowView } from "./VolumeCards";
import { seriesEditTitle } from "../../library/editTitle";
import "./series.css";
import { SERIES_LAYOUT_KEY } from "../../store/keys";

const STICKY_AT = 90;
const SHORT_DESCRIPTION = 180;

/** The path shown to the user: without the home folder's prefix. */
export function withoutHome(path: string): string {
  return path
    .replace(/^\/Users\/[^/]+\//, "")
    .replace(/^\/home\/[^/]+\//, "")
    .replace(/^[A-Za-z]:\\Users\\[^\\]+\\/, "");
}

type Tab = "volumes" | "chapters";

export default function SeriesView() {
  const { seriesInputs } = useRoot();
  if (!seriesInputs) return <div className="pln-view pln-series-none">No series is open.</div>;
  return <Series key={seriesInputs.cur.id + "\u0000" + (seriesInputs.cur.path ?? "")} {...seriesInputs} />;
}

// Keyed by the series, so changing it starts over with a fresh selection, tab, page counts and size.
function Series(p: SeriesInputs) {
  const { cur, volumes: rows } = p;
  const pagesHost = useRoot().pages;
  const path = cur.path ?? "";
  const read = cur.read || 0;
  const unit = isChapterUnit(rows);
  const prefix = labelPrefix(rows);
  const [tab, setTab] = useState<Tab>(unit ? "chapters" : "volumes");
  const [layout, setLayoutState] = useState<"grid" | "list">(() =>
    readText(SERIES_LAYOUT_KEY) === "list" ? "list" : "grid",
  );
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [collapsed, setCollapsed] = useState<Set<string>>(new Set());
  const [expandedText, setExpandedText] = useState(false);
  const [sticky, setSticky] = useState(false);
  const [heroOpacity, setHeroOpacity] = useState(1);
  const [pageCounts, setPageCounts] = useState<PageCounts | null>(null);
  const [bytes, setBytes] = useState(0);
  const [previews, setPreviews] = useState<Record<string, string>>({});
  const cover = typeof cur.coverImage === "string" ? cur.coverImage : "";
  const coverFallback = typeof cur.coverFallback === "string" ? cur.coverFallback : "";
  const [progressTick, setProgressTick] = useState(0);
  const hero = useRef<HTMLDivElement>(null);
  const root = useRef<HTMLDivElement>(null);

  useWindowEvent("pagelin:progress-changed", () => setProgressTick((t) => t + 1));
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const remembered = useMemo(() => chapterPages(cur), [cur, progressTick]);
  const resume = resumePosition(cur).chapterIndex;

  // The rows may turn from chapters into volumes once the volume list is in: back to the default tab.
  useEffect(() => setTab(unit ? "chapters" : "volumes"), [unit]);

  useEffect(() => {
    if (!isDesktop || !path) return;
    let alive = true;
    setPageCounts(null);
    readerChapters(path)
      .then((list) => {
        if (!alive || !Array.isArray(list)) return;
        const counts: PageCounts = {};
        for (const c of list) if (typeof c.page_count === "number") counts[c.index] = c.page_count;
        setPageCounts(counts);
      })
      .catch(() => {});
    return () => {
      alive = false;
    };
  }, [path, cur.chapters]);

  useEffect(() => {
    let alive = true;
    libraryBytes(path)
      .then((b) => alive && setBytes(typeof b === "number" ? b : 0))
      .catch(() => {});
    return () => {
      alive = false;
    };
  }, [path]);

  const starts = rows.map((r) => r.startIndex).join(",");
  useEffect(() => {
    if (!path || rows.length === 0) return;
    let alive = true;
    chapterThumbUrls(
      path,
      rows.map((r) => r.startIndex),
    ).then((urls) => {
      if (!alive) return;
      const map: Record<string, string> = {};
      rows.forEach((r, i) => urls[i] && (map[r.n] = urls[i]));
      setPreviews(map);
    });
    return () => {
      alive = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path, starts]);

  // The hero fades as the view scrolls; the sticky bar shows once it nears the top.
  useLayoutEffect(() => {
    const el = scrollParent(root.current);
    if (!el) return;
    const onScroll = () => {
      const h = hero.current;
      if (!h) return;
      const box = h.getBoundingClientRect();
      const top = el.getBoundingClientRect().top;
      setSticky(box.bottom - top <= STICKY_AT);
      setHeroOpacity(Math.max(0, 1 - el.scrollTop / (0.55 * (box.height || 1))));
    };
    // The scroller is shared with the other views: a series starts at its top.
    el.scrollTop = 0;
    onScroll();
    el.addEventListener("scroll", onScroll, { passive: true });
    return () => el.removeEventListener("scroll", onScroll);
  }, []);

  const ctx: ReadContext = { read, overrides: cur.volOverrides, pageCounts, remembered };
  const current = currentRowIndex(rows, resume);
  const views: RowView[] = rows.map((row, i) => ({
    row,
    read: isRowRead(rows, i, ctx),
    fraction: readFraction(rows, i, ctx),
    current: read > 0 && i === current,
    overridden: typeof cur.volOverrides?.[row.n] === "boolean",
    preview: previews[row.n] ?? "",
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
  const editing = isDesktop && !!path && !!pagesHost;
  const volCount = unit ? 0 : Math.max(0, ...rows.map((r) => Number(r.n)).filter(Number.isFinite));
  const pickRows = (ns: string[]) => rows.filter((r) => ns.includes(r.n));
  const editPages = (ns: string[]) => {
    const picked = pickRows(ns);
    const indices = [...new Set(picked.flatMap((r) => r.chapters.map((c) => c.index)))].sort((a, b) => a - b);
    const title = seriesEditTitle(
      cur.title,
      picked.map((r) => r.n),
      unit,
    );
    pagesHost?.openEditor({ path, indices, title, series: cur });
  };
  const coverTargets = (ns: string[]): CoverTarget[] =>
    pickRows(ns).map((r) => ({
      n: Number(r.n),
      indices: r.chapters.map((c) => c.index),
      title: `${cur.title} · VOL.${r.n}`,
      path,
      seriesTitle: cur.title,
      volCount,
      series: cur,
    }));
  const editActions = (ns: string[]): MenuItem[] =>
    editing
      ? [
          { label: "Edit pages", sub: "Reorder, delete, rotate", onSelect: () => editPages(ns) },
          ...(unit
            ? []
            : ns.length === 1
              ? [
                  {
                    label: "Add cover…",
                    sub: "From MangaDex or an image",
                    onSelect: () => pagesHost?.openCover(coverTargets(ns)[0]),
                  },
                ]
              : [
                  {
                    label: "Add covers",
                    sub: "From MangaDex, to those without one",
                    onSelect: () => pagesHost?.addCovers(coverTargets(ns)),
                  },
                ]),
        ]
      : [];
  const rowActions = (v: RowView): MenuItem[] => [
    ...(v.read ? [] : [{ label: "Mark read", onSelect: () => override([v.row.n], true) }]),
    ...(v.read ? [{ label: "Mark unread", onSelect: () => override([v.row.n], false) }] : []),
    ...editActions([v.row.n]),
  ];
  const chosen = [...selected];
  const selectionActions: MenuItem[] = [
    { label: "Mark read", onSelect: () => override(chosen, true) },
    { label: "Mark unread", onSelect: () => override(chosen, false) },
    ...editActions(chosen).map((a) => ({ ...a, onSelect: () => (a.onSelect(), setSelected(new Set())) })),
  ];

  const genres = (Array.isArray(cur.genres) ? (cur.genres as unknown[]) : [cur.genre])
    .filter((g): g is string => typeof g === "string" && g.trim() !== "" && g.toLowerCase() !== "local")
    .slice(0, 5);
  const counts = [
    cur.vols > 0 && !cur.volumesEstimated ? `${cur.vols} ${plural(cur.vols, "volume")}` : "",
    cur.chaptersPending
      ? "chapters pending"
      : cur.chapters > 0
        ? `${cur.chapters} ${plural(cur.chapters, "chapter")}`
        : "",
  ]
    .filter(Boolean)
    .join(" · ");
  const description = typeof cur.description === "string" ? cur.description : "";
  const altNames = (Array.isArray(cur.altTitles) ? (cur.altTitles as unknown[]) : [])
    .filter((t): t is string => typeof t === "string")
    .slice(0, 8);
  const canExpand = description.length > SHORT_DESCRIPTION || altNames.length > 0;
  const readLabel = read > 0 ? "Continue reading" : "Read";

  const moreActions: MenuItem[] = [
    { label: p.rescanning ? "Re-scanning…" : "Re-scan folder", disabled: p.rescanning, onSelect: p.onRescan },
    ...(path ? [{ label: "Open folder", sub: withoutHome(path), onSelect: () => void openFolder(path) }] : []),
    ...(read < cur.chapters ? [{ label: "Mark all read", onSelect: p.onMarkRead }] : []),
    ...(read > 0 ? [{ label: "Mark unread", onSelect: p.onMarkUnread }] : []),
    { label: "Delete series…", sub: "Moves the folder to the Trash", danger: true, onSelect: p.onDelete },
  ];

  const coverBox = (cls: string) =>
    cover ? (
      <CoverImage src={cover} fallback={coverFallback} eager className={cls} />
    ) : (
      <div className={`pln-series-badge ${cls}`} style={{ background: cur.bg }} aria-hidden="true">
        {cur.kanji}
      </div>
    );

  return (
    <div className="pln-series" ref={root}>
      {sticky && (
        <div className="pln-series-sticky">
          <button type="button" className="pln-btn pln-btn-ghost pln-small" onClick={p.goLibrary}>
            Back to Library
          </button>
          <div className="pln-series-sticky-cover">{coverBox("pln-series-sticky-img")}</div>
          <span className="pln-series-sticky-title">{cur.title}</span>
          {resumeText && <span className="pln-dim">{resumeText}</span>}
          <span className="pln-dim">{`${cur.progressW} read`}</span>
          <button type="button" className="pln-btn pln-btn-accent pln-small" onClick={p.goReader}>
            {readLabel}
          </button>
        </div>
      )}
      <div className="pln-series-hero" ref={hero}>
        <div className="pln-series-backdrop" aria-hidden="true" style={{ background: cur.bg }}>
          {cover && <CoverImage src={cover} fallback={coverFallback} eager className="pln-series-backdrop-img" />}
        </div>
        <div className="pln-series-hero-body" style={{ opacity: heroOpacity }}>
          <button type="button" className="pln-series-back" onClick={p.goLibrary}>
            ← Library
          </button>
          <div className="pln-series-hero-row">
            <div className="pln-series-cover">
              {coverBox("pln-series-cover-img")}
              {read > 0 && (
                <div className="pln-series-cover-bar">
                  <div style={{ width: cur.progressW }} />
                </div>
              )}
            </div>
            <div className="pln-series-info">
              <h1 className="pln-series-title">{cur.title}</h1>
              <div className="pln-series-author">{`by ${cur.author || "Unknown author"}`}</div>
              <div className="pln-series-tags">
                <StatusBadge status={cur.status} />
                {genres.map((g) => (
                  <span key={g} className="pln-series-genre">
                    {g}
                  </span>
                ))}
              </div>
              <div className="pln-series-counts">
                {counts}
                {read > 0 && (
                  <span
                    title={`${cur.progressLabel} chapters read`}
                  >{`${counts ? " · " : ""}${cur.progressW} read`}</span>
                )}
              </div>
              {description && (
                <p className="pln-series-desc">
                  {expandedText || !canExpand ? description : description.slice(0, SHORT_DESCRIPTION) + "…"}
                </p>
              )}
              {expandedText && altNames.length > 0 && (
                <div className="pln-series-alt">
                  <span className="pln-dim">Alternative names</span> {altNames.join(" · ")}
                </div>
              )}
              {canExpand && (
                <button type="button" className="pln-series-more-text" onClick={() => setExpandedText((v) => !v)}>
                  {expandedText ? "Show less" : "Show more"}
                </button>
              )}
              <div className="pln-series-actions">
                <button type="button" className="pln-btn pln-btn-accent pln-series-read" onClick={p.goReader}>
                  {readLabel}
                  {read > 0 && resumeText && <span className="pln-series-read-sub">{resumeText}</span>}
                </button>
                <ActionMenu
                  label="More actions"
                  ariaLabel="More actions"
                  items={moreActions}
                  className="pln-series-more"
                />
              </div>
            </div>
          </div>
        </div>
      </div>

      <div className="pln-series-tabs-row">
        <div className="pln-series-tabs" role="tablist">
          {!unit && (
            <button type="button" role="tab" aria-selected={tab === "volumes"} onClick={() => setTab("volumes")}>
              Volumes <span className="pln-dim">{rows.length}</span>
            </button>
          )}
          <button type="button" role="tab" aria-selected={tab === "chapters"} onClick={() => setTab("chapters")}>
            Chapters <span className="pln-dim">{cur.chapters}</span>
          </button>
        </div>
        <div className="pln-series-tools">
          {bytes > 0 && <span className="pln-dim">{`${formatSize(bytes)} on disk`}</span>}
          {tab === "chapters" && !unit && groups.length > 1 && (
            <button
              type="button"
              className="pln-btn pln-btn-ghost pln-small"
              title={collapsed.size === groups.length ? "Expand every volume" : "Collapse every volume"}
              onClick={() =>
                setCollapsed(collapsed.size === groups.length ? new Set() : new Set(groups.map((g) => g.row.n)))
              }
            >
              {collapsed.size === groups.length ? "Expand all" : "Collapse all"}
            </button>
          )}
          {tab === "volumes" && (
            <div className="pln-segmented pln-series-layout">
              <button
                type="button"
                aria-pressed={layout === "grid"}
                title="Grid view"
                aria-label="Grid view"
                onClick={() => setLayout("grid")}
              >
                ▦
              </button>
              <button
                type="button"
                aria-pressed={layout === "list"}
                title="List view"
                aria-label="List view"
                onClick={() => setLayout("list")}
              >
                ☰
              </button>
            </div>
          )}
        </div>
      </div>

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
        {tab === "volumes" && !unit && layout === "grid" && (
          <VolumeGrid
            views={views}
            prefix={prefix}
            selected={selected}
            toggle={toggle}
            open={openRow}
            rowActions={rowActions}
          />
        )}
        {tab === "volumes" && !unit && layout === "list" && (
          <VolumeList views={views} prefix={prefix} open={openRow} openChapter={p.onOpenChapter} />
        )}
        {tab === "chapters" && unit && (
          <VolumeGrid
            views={views}
            prefix={prefix}
            selected={selected}
            toggle={toggle}
            open={openRow}
            rowActions={rowActions}
          />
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
        {rows.length === 0 && <p className="pln-dim">No chapters found in this folder.</p>}
      </div>
    </div>
  );
}
