// A whole volume kept in the background queue while a switch asks for it: queued from the page in view, its
// focus following the reading. Leaving the reader leaves the job running; only the switch takes it away.
import { useEffect, useMemo, useState } from "react";
import type { TranslationArgs } from "../api/translate";
import { enqueueTranslation, removeTranslationJob, type PagePair } from "./queue";
import { pageOf } from "./requests";

export interface VolumeJobInput {
  /** While true the volume is kept queued. */
  active: boolean;
  series: string;
  title: string;
  cover: string;
  /** "Vol. " + number, else the chapter's label. */
  label: string;
  /** Every page URL of the volume, and those in view. */
  book: readonly string[];
  pages: readonly string[];
  args: TranslationArgs;
  rtl: boolean;
}

export function useVolumeJob(v: VolumeJobInput) {
  const [id, setId] = useState<string | null>(null);
  const pairs = useMemo(
    () =>
      v.book
        .map(pageOf)
        .filter((p) => p !== null && p.path === v.series)
        .map((p): PagePair => [p!.chapterIndex, p!.pageIndex]),
    [v.book, v.series],
  );
  const focus = v.pages.length ? v.book.indexOf(v.pages[0]) : -1;
  useEffect(() => {
    if (!v.active || !pairs.length || !v.series) return;
    const spec = {
      series: v.series,
      title: v.title,
      label: v.label,
      cover: v.cover,
      pages: pairs,
      args: v.args,
      rtl: v.rtl,
    };
    setId(enqueueTranslation(spec, { focus: Math.max(0, focus), follow: true }));
    // eslint-disable-next-line react-hooks/exhaustive-deps -- queued again when the book, its place or the request change
  }, [v.active, pairs, focus, v.args, v.rtl, v.series]);
  return {
    id: v.active ? id : null,
    /** Takes the job away (the switch turned off). */
    remove: () => {
      if (id) removeTranslationJob(id);
      setId(null);
    },
  };
}
