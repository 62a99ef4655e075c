// "Open on": where the series can be opened outside Pagelin, its source pages looked up when asked.
import { useEffect, useState } from "react";
import { openUrl } from "../../api/shell";
import type { SourceInfo } from "../../api/suwayomi";
import { seriesPath } from "../../catalog/matching";
import type { Item } from "../../discover/items";
import { mangaAddress } from "../../discover/sourceCompare";
import { shownSources } from "../../discover/useSourceRows";
import { sourceName } from "../../downloads/matching";
import { useRoot } from "../../frameState/context";
import { serverUrl, sources } from "../../sources/suwayomi";
import { SITE_ORIGIN } from "../../transport/site";

const NOT_FOUND_MS = 2600;

/** "Open on": the series' page on the product site (unless it exists only through a community addition) and
 *  its page on each installed source, found when asked. */
export function OpenOn({ item }: { item: Item }) {
  const { downloads } = useRoot();
  const matcher = downloads?.actions.matcher;
  const [open, setOpen] = useState(false);
  const [links, setLinks] = useState<SourceInfo[]>([]);
  const [looking, setLooking] = useState<string | null>(null);
  const [missing, setMissing] = useState<string | null>(null);
  const site = item.s.contributed !== true && !!item.id;
  useEffect(() => {
    if (!open || !matcher) return;
    let live = true;
    void sources()
      .catch(() => [] as SourceInfo[])
      .then((all) => live && setLinks(shownSources(all)));
    return () => {
      live = false;
    };
  }, [open, matcher]);
  useEffect(() => {
    if (!missing) return;
    const t = setTimeout(() => setMissing(null), NOT_FOUND_MS);
    return () => clearTimeout(t);
  }, [missing]);
  if (!site && !matcher) return null;
  const onSource = async (s: SourceInfo) => {
    if (!matcher || looking) return;
    setLooking(s.id);
    try {
      const m = await matcher.find(s.id, item.s).catch(() => null);
      if (m) {
        setOpen(false);
        void openUrl(mangaAddress(m.url, s.base_url, serverUrl("/"), m.mangaId));
      } else setMissing(`${sourceName(s)} — this series wasn't found on this source`);
    } finally {
      setLooking(null);
    }
  };
  return (
    <div className="pln-dopenon">
      <button type="button" className="pln-btn pln-btn-ghost" aria-expanded={open} onClick={() => setOpen(!open)}>
        Open on ▾
      </button>
      {open && (
        <div className="pln-dopenon-menu" role="menu">
          {site && (
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                setOpen(false);
                void openUrl(`${SITE_ORIGIN}${seriesPath(item.s)}`);
              }}
            >
              Pagelin ↗
            </button>
          )}
          {links.map((s) => (
            <button
              key={s.id}
              type="button"
              role="menuitem"
              aria-busy={looking === s.id}
              onClick={() => void onSource(s)}
            >
              {sourceName(s)} {looking === s.id ? <span className="pln-spinner" aria-hidden="true" /> : "↗"}
            </button>
          ))}
        </div>
      )}
      {missing && (
        <span className="pln-dpanel-dim" role="status">
          {missing}
        </span>
      )}
    </div>
  );
}
