// Series covers as Share shows them: the library's cover of a series found by its title (case ignored), else
// a tile with the title's first letter.
import { useMemo } from "react";
import { CoverImage } from "../../controls/CoverImage";
import { coverChoice, type CoverMap } from "../../covers/useCoverMap";
import type { LibrarySeries } from "../../library/types";

export interface CoverSrc {
  src: string;
  fallback: string;
}
export type CoverLookup = (title: string) => CoverSrc | undefined;

export function useCoverLookup(library: readonly LibrarySeries[], covers: CoverMap): CoverLookup {
  const byTitle = useMemo(() => {
    const map = new Map<string, CoverSrc>();
    for (const s of library) {
      const { coverImage, coverFallback } = coverChoice(s, s.path ? covers[s.path] : undefined);
      const key = s.title.toLowerCase();
      if (coverImage && !map.has(key)) map.set(key, { src: coverImage, fallback: coverFallback });
    }
    return map;
  }, [library, covers]);
  return (title) => byTitle.get(title.toLowerCase());
}

export function SeriesCover({ title, covers }: { title: string; covers: CoverLookup }) {
  const c = covers(title);
  if (c) return <CoverImage src={c.src} fallback={c.fallback} className="pln-share-cover" eager />;
  return (
    <div className="pln-share-cover pln-share-cover-letter" aria-hidden="true">
      {[...title][0]?.toUpperCase() ?? "?"}
    </div>
  );
}

/** Up to `max` covers of the distinct series, then "+" and the rest when `more`. */
export function CoverStack({
  series,
  covers,
  max,
  more = true,
}: {
  series: readonly string[];
  covers: CoverLookup;
  max: number;
  more?: boolean;
}) {
  const names = [...new Set(series)];
  return (
    <div className="pln-share-covers" aria-hidden="true">
      {names.slice(0, max).map((t) => (
        <SeriesCover key={t} title={t} covers={covers} />
      ))}
      {more && names.length > max && <span className="pln-share-covers-more">+{names.length - max}</span>}
    </div>
  );
}
