// The series page's source chips: one per installed source name, in download order, each finding the series on
// its source when pressed. Shown only while the Suwayomi server already runs; asking never starts it.
import { useEffect, useState } from "react";
import type { SourceInfo } from "../../api/suwayomi";
import type { CatalogueSeries } from "../../catalog/types";
import { useSourceOpener } from "../../discover/useSourceOpener";
import { shownSources } from "../../discover/useSourceRows";
import { useDownloads } from "../../frameState/context";
import { ping, readConnection, sources } from "../../sources/suwayomi";

export const linkLabel = (s: SourceInfo) => s.name || s.display_name || "Source";

export function SourceChips({ entry }: { entry: CatalogueSeries }) {
  const matcher = useDownloads()?.actions.matcher;
  const [links, setLinks] = useState<SourceInfo[]>([]);
  const { looking, missing, open } = useSourceOpener(matcher, entry);
  useEffect(() => {
    setLinks([]);
    if (!matcher) return;
    let live = true;
    void (async () => {
      const up = await ping(readConnection(), false).catch(() => null);
      if (!live || !up?.connected) return;
      const all = await sources().catch(() => [] as SourceInfo[]);
      if (live) setLinks(shownSources(all));
    })();
    return () => {
      live = false;
    };
  }, [matcher, entry]);
  if (!matcher) return null;
  return (
    <>
      {links.map((s) => {
        const label = linkLabel(s);
        const gone = missing?.id === s.id;
        return (
          <button
            key={s.id}
            type="button"
            className="pln-chip pln-series-link"
            aria-busy={looking === s.id}
            title={gone ? `${label} — this series wasn't found on this source` : `Open this series on ${label}`}
            onClick={() => void open(s)}
          >
            {gone ? "Not found" : `${label} ↗`}
          </button>
        );
      })}
    </>
  );
}
