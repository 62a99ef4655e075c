// Root handlers shared by the series and library views: marking read, volume overrides, and deleting
// series to the Trash.
import { deleteSeries } from "../api/library";
import type { AskConfirm } from "../controls/confirm";
import { errorText } from "../transport/errors";
import type { ToastKind } from "../controls/toasts";
import { readProgress, setRead, setVolumeOverrides } from "./progress";
import { seriesKey } from "./series";
import type { LibrarySeries } from "./types";

type SetSource = (f: (old: LibrarySeries[]) => LibrarySeries[]) => void;

/** Sets the read count of the series with these paths to all chapters or none, and updates their records. */
export function markSeriesRead(paths: string[], read: boolean, list: LibrarySeries[], setSource: SetSource): void {
  const wanted = new Set(paths);
  const changed = new Map<string, Partial<LibrarySeries>>();
  for (const s of list) {
    if (!s.path || !wanted.has(s.path)) continue;
    setRead(s, read ? s.chapters || 0 : 0);
    const rec = readProgress()[seriesKey(s)] ?? {};
    changed.set(s.path, {
      read: rec.read ?? 0,
      lastChapterIndex: rec.chapterIndex ?? s.lastChapterIndex ?? 0,
      lastPageIndex: rec.pageIndex ?? s.lastPageIndex ?? 0,
      volOverrides: rec.volOverrides ?? null,
    });
  }
  setSource((old) => old.map((s) => (s.path && changed.has(s.path) ? { ...s, ...changed.get(s.path) } : s)));
}

export function setSeriesOverrides(
  series: LibrarySeries,
  overrides: Record<string, boolean>,
  setSource: SetSource,
): void {
  setVolumeOverrides(series, overrides);
  const kept = readProgress()[seriesKey(series)]?.volOverrides ?? null;
  setSource((old) => old.map((s) => (s.id === series.id && s.path === series.path ? { ...s, volOverrides: kept } : s)));
}

export interface DeleteDeps {
  askConfirm: AskConfirm;
  roots: string[];
  setSource: SetSource;
  toast: (message: string, kind?: ToastKind) => void;
  /** Runs after a successful delete (the library's byte count, the selection). */
  after?: () => void;
}

const MAX_TITLES = 8;

/** Asks, moves the series folders to the Trash, and drops them from the list; true when something went. */
export async function deleteSeriesFlow(series: LibrarySeries[], d: DeleteDeps): Promise<boolean> {
  const paths = series.map((s) => s.path).filter((p): p is string => !!p);
  if (paths.length === 0) return false;
  const titles = series.map((s) => s.title);
  const shown = titles.slice(0, MAX_TITLES).join(" · ");
  const rest = titles.length - MAX_TITLES;
  const answer = await d.askConfirm({
    title: `Move ${series.length === 1 ? "this series" : `${series.length} series`} to the Trash?`,
    body: "The files go to your system Trash, so you can restore them from there.",
    detail: rest > 0 ? `${shown} …and ${rest} more` : shown,
    okLabel: "Move to Trash",
    cancelLabel: "Cancel",
    danger: true,
  });
  if (answer !== true) return false;
  let moved: string[];
  try {
    moved = await deleteSeries(d.roots, paths);
  } catch (e) {
    d.toast(errorText(e), "error");
    return false;
  }
  const gone = new Set(Array.isArray(moved) && moved.length > 0 ? moved : paths);
  d.setSource((old) => old.filter((s) => !s.path || !gone.has(s.path)));
  d.after?.();
  const one = series.length === 1 ? series[0].title : null;
  d.toast(one ? `Moved ${one} to the Trash.` : `Moved ${series.length} series to the Trash.`, "success");
  return true;
}
