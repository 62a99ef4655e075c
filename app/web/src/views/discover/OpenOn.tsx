// "Open on": where the series can be opened outside Pagelin, its source pages looked up when asked.
import { useEffect, useState } from "react";
import { openUrl } from "../../api/shell";
import type { SourceInfo } from "../../api/suwayomi";
import { seriesPath } from "../../catalog/matching";
import type { Item } from "../../discover/items";
import { useSourceOpener } from "../../discover/useSourceOpener";
import { shownSources } from "../../discover/useSourceRows";
import { sourceName } from "../../downloads/matching";
import { useDownloads } from "../../frameState/context";
import { sources } from "../../sources/suwayomi";
import { SITE_ORIGIN } from "../../transport/site";

/** "Open on": the series' page on the product site (unless it exists only through a community addition) and
 *  its page on each installed source, found when asked. */
export function OpenOn({ item }: { item: Item }) {
  const downloads = useDownloads();
  const matcher = downloads?.actions.matcher;
  const [open, setOpen] = useState(false);
  const [links, setLinks] = useState<SourceInfo[]>([]);
  const { looking, missing, open: openOnSource } = useSourceOpener(matcher, item.s);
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
  if (!site && !matcher) return null;
  const onSource = async (s: SourceInfo) => {
    if (await openOnSource(s)) setOpen(false);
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
          {`${sourceName(missing)} — this series wasn't found on this source`}
        </span>
      )}
    </div>
  );
}
