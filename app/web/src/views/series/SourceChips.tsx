// The series page's source chips: one per installed source name, in download order, each finding the series on
// its source when pressed. Shown only while the Suwayomi server already runs; asking never starts it.
import { useEffect, useState } from "react";
import { openUrl } from "../../api/shell";
import type { SourceInfo } from "../../api/suwayomi";
import type { CatalogueSeries } from "../../catalog/types";
import { mangaAddress } from "../../discover/sourceCompare";
import { shownSources } from "../../discover/useSourceRows";
import { useRoot } from "../../frameState/context";
import { ping, readConnection, serverUrl, sources } from "../../sources/suwayomi";

const NOT_FOUND_MS = 2600;

export const linkLabel = (s: SourceInfo) => s.name || s.display_name || "Source";

export function SourceChips({ entry }: { entry: CatalogueSeries }) {
  const matcher = useRoot().downloads?.actions.matcher;
  const [links, setLinks] = useState<SourceInfo[]>([]);
  const [missing, setMissing] = useState<string | null>(null);
  const [looking, setLooking] = useState<string | null>(null);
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
  useEffect(() => {
    if (!missing) return;
    const t = setTimeout(() => setMissing(null), NOT_FOUND_MS);
    return () => clearTimeout(t);
  }, [missing]);
  if (!matcher) return null;
  const open = async (s: SourceInfo) => {
    if (looking) return;
    setLooking(s.id);
    try {
      const m = await matcher.find(s.id, entry).catch(() => null);
      if (m) void openUrl(mangaAddress(m.url, s.base_url, serverUrl("/"), m.mangaId));
      else setMissing(s.id);
    } finally {
      setLooking(null);
    }
  };
  return (
    <>
      {links.map((s) => {
        const label = linkLabel(s);
        const gone = missing === s.id;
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
