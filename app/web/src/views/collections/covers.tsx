// The covers of a list's first four series the catalogue holds.
import { thumbnailUrl } from "../../catalog/covers";
import type { CatalogueSeries } from "../../catalog/types";
import { CoverImage } from "../../controls/CoverImage";

export const shownSeries = (ids: readonly string[], byId: ReadonlyMap<string, CatalogueSeries>) =>
  ids.flatMap((id) => {
    const s = byId.get(id);
    return s ? [{ id, series: s }] : [];
  });

export function CoverStack({ ids, byId }: { ids: readonly string[]; byId: ReadonlyMap<string, CatalogueSeries> }) {
  const first = shownSeries(ids, byId).slice(0, 4);
  return (
    <div className="pln-coll-covers" aria-hidden="true">
      {first.map(({ id, series }) =>
        typeof series.coverImage === "string" && series.coverImage ? (
          <CoverImage key={id} src={thumbnailUrl(series.coverImage)} className="pln-coll-cover" />
        ) : (
          <div
            key={id}
            className="pln-coll-cover"
            style={{ background: series.coverColor || series.tint || undefined }}
          />
        ),
      )}
    </div>
  );
}
