// The series view's way into the background queue: one job per chosen row, and each row's translation state.
import { readSeriesPrefs } from "../reader/prefs";
import { rowIndices, type PageCounts, type VolumeRow } from "../library/volumeRows";
import { isDesktop } from "../transport/desktop";
import { enqueueTranslation, translationJobId, useTranslationQueue, type PagePair, type QueueView } from "./queue";
import { seriesTranslationSettings } from "./requests";
import { useTranslateSettings } from "./settings";

interface Input {
  path: string;
  title: string;
  /** The key of the series' reader settings, where its bubble order is kept. */
  prefsKey: string;
  cover: string;
  rows: VolumeRow[];
  previews: Record<string, string>;
  pageCounts: PageCounts | null;
  unit: boolean;
}

/** Every page of the row's chapters, in order; null while the page counts are not known. */
export function rowPages(rows: VolumeRow[], i: number, counts: PageCounts | null): PagePair[] | null {
  if (!counts) return null;
  return rowIndices(rows, i).flatMap((c) => Array.from({ length: counts[c] ?? 0 }, (_, p): PagePair => [c, p]));
}

/** "Translated", "Translation paused", "Translating · n%", "Waiting to translate", or nothing. */
export function rowTranslationState(q: QueueView, id: string): string {
  const at = q.jobs.findIndex((j) => j.id === id);
  if (at === 0) {
    if (q.paused) return "Translation paused";
    const j = q.jobs[0];
    return `Translating · ${Math.round((j.done / Math.max(1, j.total)) * 100)}%`;
  }
  if (at > 0) return "Waiting to translate";
  return q.finished[id] === 0 ? "Translated" : "";
}

export function useSeriesTranslation(p: Input) {
  const [settings] = useTranslateSettings();
  const queue = useTranslationQueue();
  const available = isDesktop && settings.inReader && !!p.path;
  const rtl = readSeriesPrefs(p.prefsKey).bubbleOrder !== "ltr";
  const args = seriesTranslationSettings(p.path);
  const idOf = (i: number) => {
    const pages = rowPages(p.rows, i, p.pageCounts);
    return pages?.length ? translationJobId(p.path, pages, args, rtl) : null;
  };
  const state = (i: number) => {
    const id = available ? idOf(i) : null;
    return id ? rowTranslationState(queue, id) : "";
  };
  const translate = (ns: readonly string[]) => {
    p.rows.forEach((row, i) => {
      if (!ns.includes(row.n)) return;
      const pages = rowPages(p.rows, i, p.pageCounts);
      if (!pages?.length) return;
      enqueueTranslation({
        series: p.path,
        title: p.title,
        label: `${p.unit ? "Ch." : "Vol."} ${Number.isFinite(Number(row.n)) ? Number(row.n) : row.n}`,
        cover: p.previews[row.n] || p.cover,
        pages,
        args,
        rtl,
      });
    });
  };
  const action = (ns: readonly string[]) =>
    available
      ? [
          {
            label: "Translate",
            title: `Translate ${ns.length === 1 ? "this volume" : "these volumes"} in the background, to read later (Notifications › Queue)`,
            disabled: !p.pageCounts,
            onSelect: () => translate(ns),
          },
        ]
      : [];
  return { state, action };
}
