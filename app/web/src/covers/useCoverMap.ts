// The local cover map for the whole run: one request per new series path, answers of a superseded list
// dropped, and covers primed in the background. WebDAV roots are never asked: reading archives over the
// network is slow.
import { useEffect, useRef, useState } from "react";
import { primeSeriesCovers, seriesThumbUrls } from "../api/pages";

export interface CoverSource {
  path?: string;
  rootPath?: string;
  coverImage?: string;
}

export type CoverMap = Readonly<Record<string, string>>;

export function useCoverMap(list: readonly CoverSource[], isWebdav: (root: string | undefined) => boolean): CoverMap {
  const [map, setMap] = useState<CoverMap>({});
  const mapRef = useRef(map);
  mapRef.current = map;
  const primed = useRef(new Set<string>());
  const webdav = useRef(isWebdav);
  webdav.current = isWebdav;

  useEffect(() => {
    const wanted: string[] = [];
    const prime: string[] = [];
    const seen = new Set<string>();
    for (const s of list) {
      const p = s.path;
      if (!p || seen.has(p) || webdav.current(s.rootPath)) continue;
      seen.add(p);
      if (!(p in mapRef.current)) wanted.push(p);
      if (!s.coverImage && !primed.current.has(p)) {
        primed.current.add(p);
        prime.push(p);
      }
    }
    primeSeriesCovers(prime);
    if (wanted.length === 0) return;
    let current = true;
    seriesThumbUrls(wanted).then((urls) => {
      if (!current) return;
      setMap((old) => {
        const next: Record<string, string> = { ...old };
        wanted.forEach((p, i) => {
          if (!(p in next)) next[p] = typeof urls[i] === "string" ? urls[i]! : "";
        });
        return next;
      });
    });
    return () => {
      current = false;
    };
  }, [list]);

  return map;
}

/** The cover a series is drawn with: the catalogue's first, the local one as its fallback. */
export function coverChoice(
  series: CoverSource,
  local: string | undefined,
): { coverImage: string; coverFallback: string } {
  const catalogue = series.coverImage || "";
  const own = local || "";
  return {
    coverImage: catalogue || own,
    coverFallback: catalogue && own && catalogue !== own ? own : "",
  };
}
