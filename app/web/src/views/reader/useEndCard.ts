// The reader's end-of-downloads card: the offer at the current page from the series' catalogue plan (fetched
// once when the list has none yet), the state of the download it asked for, and its actions.
import { useEffect, useState } from "react";
import type { PlanEntry } from "../../downloads/model";
import { useCatalogueOrNull, useDownloadsOrNull, useLibraryRootOrNull, useNavOrNull } from "../../frameState/context";
import { usePlanCompleteness } from "../../library/useVolumeRows";
import { atLastPage, endCardState, endOffer, type EndCard } from "../../reader/endCard";
import type { ReaderHandle } from "../../reader/useReaderController";

export interface EndCardApi {
  card: EndCard;
  download(): void;
  viewDownloads(): void;
  continueReading(): void;
  close(): void;
}

const planOf = (v: unknown): PlanEntry[] => (Array.isArray(v) ? (v as PlanEntry[]) : []);

export function useEndCard(handle: ReaderHandle): EndCardApi | null {
  const library = useLibraryRootOrNull()?.library;
  const catalogue = useCatalogueOrNull();
  const nav = useNavOrNull();
  const downloads = useDownloadsOrNull();
  const { ctl, state: s, series } = handle;
  const lib = series ? library?.series.find((x) => x.id === series.id) : undefined;
  const catalogId = typeof lib?.catalogId === "string" ? lib.catalogId : "";
  const entry = catalogId ? catalogue?.list.find((e) => String(e.id) === catalogId) : undefined;
  const listed = planOf(lib?.volumePlan);
  const [fetched, setFetched] = useState<{ id: string; plan: PlanEntry[] } | null>(null);
  const plan = listed.length > 0 ? listed : fetched?.id === catalogId ? fetched.plan : [];
  const r = s.reader;
  const double = s.readerMode === "double";
  // The plan is asked for only at the very end, once per series.
  const wantPlan = !!entry && listed.length === 0 && fetched?.id !== catalogId && !!r && atLastPage(r, double);
  const withPlan = catalogue?.withPlan;
  useEffect(() => {
    if (!wantPlan || !entry || !withPlan) return;
    let live = true;
    withPlan(entry)
      .then((full) => live && setFetched({ id: catalogId, plan: planOf(full.volumePlan) }))
      .catch(() => live && setFetched({ id: catalogId, plan: [] }));
    return () => {
      live = false;
    };
  }, [wantPlan, entry, withPlan, catalogId]);

  const [queued, setQueued] = useState<Record<string, string>>({});
  const [closed, setClosed] = useState("");
  // What the folder holds of the plan, asked again when the reader's chapter list changes.
  const completeness = usePlanCompleteness(
    catalogId && r && atLastPage(r, double) ? (lib?.path ?? "") : "",
    plan.length > 0 ? plan : null,
    String(r?.total_chapters ?? 0),
  );
  const offer = catalogId ? endOffer(r, double, plan, completeness) : null;
  const key = offer && r ? `${series?.id}\u0000${r.chapter_index}\u0000${offer.volume}` : "";
  if (!offer || !r || !nav || !downloads || !lib || closed === key) return null;
  const title = lib.title;
  const card: EndCard = {
    ...offer,
    seriesTitle: title,
    state: endCardState(downloads.items, title, offer.volume, queued[key] ?? ""),
  };
  const next = r.chapter_index + 1;
  return {
    card,
    download: () =>
      void downloads.actions.nextVolume
        .offer({ ...(entry ?? lib), title: entry?.title ?? title, volumePlan: plan }, offer.volume, {
          lib,
          chapters: offer.incomplete ? offer.missingChapters : undefined,
        })
        .then((id) => id && setQueued((q) => ({ ...q, [key]: id }))),
    viewDownloads: () => nav.openView("downloads"),
    continueReading: () => {
      setClosed(key);
      void ctl.reloadReaderChapters().then(() => {
        if (ctl.getState().readerChapters.length > next) void ctl.openReaderPage(next, 0);
      });
    },
    close: () => setClosed(key),
  };
}
