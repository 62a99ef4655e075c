// The series page's tracker chips: one per active site that shows them and has the series linked, with its
// progress there, opening the entry's page. Sites without a link try to find the series once, one after another.
import { useEffect } from "react";
import { openUrl } from "../../api/shell";
import { seriesKey } from "../../library/series";
import { trackerEntryAddress } from "../../tracking/sites";
import {
  adapters,
  isActive,
  listEntryById,
  lookupTrackerId,
  trackerSeriesState,
  trackerState,
  useTrackingRev,
} from "../../tracking/store";
import { chipText } from "../../tracking/texts";
import type { TrackedSeries } from "../../tracking/types";

const open = (url: string) => void openUrl(url).catch(() => window.open(url, "_blank", "noopener,noreferrer"));

export function TrackerChips({ series }: { series: TrackedSeries }) {
  useTrackingRev();
  const key = seriesKey(series);
  useEffect(() => {
    let live = true;
    void (async () => {
      for (const a of adapters())
        if (live && isActive(a.id) && !trackerSeriesState(a.id, series).link) await lookupTrackerId(a.id, series);
    })();
    return () => {
      live = false;
    };
    // Once per series: the link it leaves is what the chips read.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  const chips = adapters().flatMap((a) => {
    if (!isActive(a.id) || !trackerState(a.id).prefs.chip) return [];
    const { link, sent } = trackerSeriesState(a.id, series);
    if (!link || link.how === "off" || link.id === null || link.id === undefined) return [];
    const row = listEntryById(a.id, link.id);
    return [{ a, text: chipText(a.name, row ?? sent), url: row?.url || trackerEntryAddress(a.id, link.id) }];
  });
  if (chips.length === 0) return null;
  return (
    <div className="pln-series-links">
      {chips.map(({ a, text, url }) => (
        <button
          key={a.id}
          type="button"
          className="pln-series-link"
          title={`Open on ${a.site}`}
          onClick={() => open(url)}
        >
          {text}
        </button>
      ))}
    </div>
  );
}
