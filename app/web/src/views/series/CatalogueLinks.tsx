// The series' catalogue side: the "Pagelin" chip opening its page on the product site, and tiles of related
// and similar catalogue series that open in Discover.
import { useMemo } from "react";
import { openUrl } from "../../api/shell";
import { CoverImage } from "../../controls/CoverImage";
import { indexOf, relatedAndSimilar, seriesPath } from "../../catalog/matching";
import { idOf, type CatalogueSeries } from "../../catalog/types";
import { openInDiscover } from "../../discover/discoverState";
import { useCatalogue, useNav } from "../../frameState/context";
import { titleKeyOf } from "../../library/titleKey";
import { SITE_ORIGIN } from "../../transport/site";

const NO_LIST: CatalogueSeries[] = [];

/** The catalogue entry of a library series, with its related and similar series. */
export function useCatalogueSide(title: string) {
  const list = useCatalogue()?.list ?? NO_LIST;
  return useMemo(() => {
    const entry = indexOf(list).get(titleKeyOf(title)) ?? null;
    return { entry, ...relatedAndSimilar(list, entry) };
  }, [list, title]);
}

export function PagelinChip({ entry }: { entry: CatalogueSeries }) {
  return (
    <button
      type="button"
      className="pln-chip pln-series-link"
      title="Open this series on Pagelin"
      onClick={() => void openUrl(`${SITE_ORIGIN}${seriesPath(entry)}`)}
    >
      Pagelin ↗
    </button>
  );
}

export function CatalogueTiles({ list }: { list: CatalogueSeries[] }) {
  const { openView } = useNav();
  return (
    <div className="pln-series-related">
      {list.map((s) => (
        <button
          key={idOf(s) || s.title}
          type="button"
          className="pln-series-related-tile"
          onClick={() => openInDiscover(openView, idOf(s))}
        >
          <CoverImage src={typeof s.coverImage === "string" ? s.coverImage : ""} />
          <span className="pln-series-related-title">{typeof s.title === "string" ? s.title : ""}</span>
        </button>
      ))}
    </div>
  );
}
