// The Organize page's own state: the ticked library series, the search, and what follows from them and
// the window's Organize state (the source card, the preview, the run button). Everything that outlives
// the page belongs to the Organize state.
import { useEffect, useMemo, useState } from "react";
import { planCompleteness, type VolumeCompleteness } from "../api/organize";
import { counted, plural } from "../controls/format";
import type { ToastKind } from "../controls/toasts";
import type { LibrarySeries } from "../library/types";
import { chapterChips, organizedFormats, previewVolumes, seriesCard } from "./preview";
import { organizeState, useOrganize } from "./useOrganize";

export type PathSeries = LibrarySeries & { path: string };

interface Inputs {
  series: LibrarySeries[];
  /** The first library root the window knows, if any. */
  firstRoot: string | undefined;
  openSeriesPath: string | undefined;
  toast: (text: string, kind: ToastKind) => unknown;
}

export function useOrganizePage({ series, firstRoot, openSeriesPath, toast }: Inputs) {
  const st = organizeState();
  const o = useOrganize();
  const libraryRoot = firstRoot ?? st.libraryRoot();
  // A library series made the source before the view opened (from its series view) starts ticked.
  const [ticked, setTicked] = useState<string[]>(() => {
    const chosen = st.get().orgPath;
    return chosen && series.some((s) => s.path === chosen) ? [chosen] : [];
  });
  const [query, setQuery] = useState("");
  const working = o.org === "working";

  // Opening the view with no source takes the library root, else the series open in the reader.
  // A library root that isn't there (a typed path, a drive unplugged) is no default.
  useEffect(() => {
    if (st.get().orgRootPath) return;
    const rootPath = st.libraryRoot();
    void (async () => {
      if (rootPath && (await st.folderExists(rootPath))) {
        if (!st.get().orgRootPath) void st.selectOrgFolder(rootPath, false, true);
      } else if (openSeriesPath && !st.get().orgRootPath) void st.selectOrgFolder(openSeriesPath, false, false);
    })();
    // Only on opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Ticked paths that left the library are unticked.
  useEffect(() => {
    const paths = new Set(series.map((s) => s.path));
    setTicked((t) => (t.every((p) => paths.has(p)) ? t : t.filter((p) => paths.has(p))));
  }, [series]);

  const withPath = useMemo(() => series.filter((s): s is PathSeries => !!s.path), [series]);
  const formatsOf = (s: LibrarySeries) => organizedFormats(s, o.orgHistory);
  const loose = withPath.filter((s) => formatsOf(s).length === 0);
  const done = withPath.filter((s) => formatsOf(s).length > 0);
  const q = query.trim().toLowerCase();
  const shown = (list: PathSeries[]) => (q ? list.filter((s) => s.title.toLowerCase().includes(q)) : list);
  const tickedSeries = withPath.filter((s) => ticked.includes(s.path));
  const one = tickedSeries.length === 1 ? tickedSeries[0] : null;
  const several = tickedSeries.length > 1;
  const folderMode = ticked.length === 0 && !!o.orgPath && !withPath.some((s) => s.path === o.orgPath);
  const sourceSeries = one ?? (folderMode ? null : (withPath.find((s) => s.path === o.orgPath) ?? null));

  const setTicks = (next: string[]) => {
    setTicked(next);
    const only = withPath.find((s) => s.path === next[0]);
    if (next.length === 1 && only) void st.selectOrgFolder(only.path, false, false);
    else st.clearOrgSelection();
  };
  /** Browse: a folder that is a library series ticks that series. */
  const browse = () =>
    void st.chooseOrgFolder((path) => {
      if (!withPath.some((s) => s.path === path)) return false;
      setTicks([path]);
      return true;
    });
  // A folder just added as a library is chosen once the library lists it: as its series when it is one.
  const [adopting, setAdopting] = useState("");
  useEffect(() => {
    if (!adopting) return;
    setAdopting("");
    if (withPath.some((s) => s.path === adopting)) setTicks([adopting]);
    else void st.selectOrgFolder(adopting);
    // Once per added folder, with the library of that draw.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [adopting]);
  const toggle = (path: string) => {
    if (working) return;
    setTicks(ticked.includes(path) ? ticked.filter((p) => p !== path) : [...ticked, path]);
  };

  const cardTitle = several
    ? `${tickedSeries.length} series selected`
    : one
      ? one.title
      : folderMode
        ? o.orgName || "No series selected"
        : // A folder organised from Browse is a library series once the rescan finds its volumes.
          (sourceSeries?.title ?? "No series selected");
  const tickedChapters = tickedSeries.reduce((n, s) => n + (s.chapters || 0), 0);
  const cardSub = several
    ? `${counted(tickedChapters, "chapter")} across ${tickedSeries.length} series`
    : one
      ? `${counted(tickedChapters, "chapter")} selected`
      : folderMode
        ? `${counted(o.orgChapters, "chapter")} found locally`
        : sourceSeries
          ? `${counted(sourceSeries.chapters || 0, "chapter")} in your library`
          : "Choose a series or folder to begin";
  const hasSource = several || !!one || folderMode;
  const exampleName = several || !hasSource ? "Example Series" : cardTitle;

  const plan = (sourceSeries?.volumePlan as { n: number; chapters: number[] }[] | undefined) ?? undefined;
  const chapters = one ? one.chapters || 0 : o.orgChapters;
  const volumes = hasSource && !several ? previewVolumes(o.orgCompleteness, plan, chapters) : [];
  const incompleteOne = volumes.filter((v) => v.incomplete).length;

  // Several series: each card's volumes, by plan completeness when the series has a plan.
  const [multi, setMulti] = useState<Record<string, VolumeCompleteness[]>>({});
  useEffect(() => {
    if (!several) return;
    let alive = true;
    void (async () => {
      const found: Record<string, VolumeCompleteness[]> = {};
      for (const s of tickedSeries) {
        const entryPlan = s.volumePlan ?? st.catalogue().match(s.title)?.volumePlan;
        if (!entryPlan?.length) continue;
        found[s.path] = await planCompleteness(s.path, entryPlan);
        if (!alive) return;
      }
      setMulti(found);
    })();
    return () => {
      alive = false;
    };
    // The selection is what counts, not the list object.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [several, ticked.join("\n")]);
  const multiCards = tickedSeries.map((s) => seriesCard(s, multi[s.path]));
  const incompleteMulti = multiCards.reduce((n, c) => n + c.incomplete, 0);
  const incompleteCount = several ? incompleteMulti : incompleteOne;

  const chips = chapterChips(o.orgCompleteness, plan, chapters);

  const coverTarget = one
    ? { path: one.path, title: one.title }
    : folderMode && o.orgPath
      ? { path: o.orgPath, title: o.orgName }
      : null;
  const showCovers =
    tickedSeries.length < 2 && !!coverTarget && ((one ? formatsOf(one).includes("CBZ") : false) || o.org === "done");

  const addCovers = async () => {
    if (!coverTarget) return;
    const r = await st.addCoversToSeries(coverTarget);
    if (r)
      toast(
        `Added ${r.added} of ${r.total} ${plural(r.total, "cover")} — rescan the series if the grid still shows the old ones.`,
        r.added > 0 ? "success" : "error",
      );
  };

  const run = async () => {
    if (ticked.length) {
      const paths = await st.runOrganizeSelected(
        tickedSeries.map((s) => ({ path: s.path, title: s.title, chapters: s.chapters })),
      );
      if (paths.length) setTicked((t) => t.filter((p) => !paths.includes(p)));
    } else await st.runOrganize();
  };
  const runLabel = ticked.length
    ? `Organize selected (${ticked.length})`
    : o.org === "done"
      ? "Organize again"
      : working
        ? "Organizing…"
        : "Organize automatically";
  // A folder with no chapters leaves the run nothing to do.
  const runEnabled = !working && (ticked.length > 0 || (folderMode && !!o.orgPath && o.orgChapters > 0));
  const partialsOne = o.orgIncomplete?.partials.length ?? 0;
  const warnCount = several ? incompleteMulti : partialsOne;
  const runTip =
    warnCount > 0 && o.org !== "done"
      ? several
        ? `${warnCount} ${warnCount === 1 ? "volume is" : "volumes are"} missing chapters across the selected series — you'll be asked how to proceed`
        : `${warnCount} ${warnCount === 1 ? "volume is" : "volumes are"} missing chapters — you'll be asked how to proceed`
      : undefined;

  const sourceLine = several
    ? `${tickedSeries.length} series from ${libraryRoot || "your library"}`
    : one
      ? one.path
      : folderMode
        ? o.orgPath
        : libraryRoot || (withPath.length ? "Your library" : "No folder selected");

  return {
    st,
    o,
    working,
    browse,
    adopt: setAdopting,
    list: { withPath, loose, done, shown, ticked, query, setQuery, setTicks, toggle, formatsOf, sourceLine },
    source: { cardTitle, cardSub, several, exampleName },
    preview: {
      hasSource,
      several,
      tickedSeries,
      tickedChapters,
      chapters,
      chips,
      volumes,
      incompleteOne,
      incompleteCount,
      multiCards,
    },
    runBar: { run, runLabel, runEnabled, runTip, showCovers, coverTarget, addCovers },
  };
}

export type OrganizePage = ReturnType<typeof useOrganizePage>;
