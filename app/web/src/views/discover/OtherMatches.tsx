// A source's other entries for the series: the best of the automatic searches, or what a typed name finds,
// each compared with the plan and pinnable.
import { useEffect, useState } from "react";
import type { MangaSummary, SourceInfo } from "../../api/suwayomi";
import type { CatalogueSeries } from "../../catalog/types";
import type { Volume } from "../../discover/planModel";
import { badgeOf, compare, listingOf } from "../../discover/sourceCompare";
import { rankMatches } from "../../downloads/dialog";
import { setSeriesPin, sourceName, sourceTitleSearch } from "../../downloads/matching";
import { chapterPages, search, searchAuthor } from "../../sources/suwayomi";

const TYPED_MOST = 12;

interface Found {
  r: MangaSummary;
  badge: string | null;
}

interface Props {
  source: SourceInfo;
  series: CatalogueSeries;
  seriesId: string;
  plan: readonly Volume[];
  current: number | string | null;
}

export function OtherMatches({ source, series, seriesId, plan, current }: Props) {
  const title = typeof series.title === "string" ? series.title : "";
  const [text, setText] = useState(title);
  const [asked, setAsked] = useState<string | null>(null);
  const [found, setFound] = useState<Found[] | null>(null);
  const name = sourceName(source);
  useEffect(() => {
    let live = true;
    setFound(null);
    void (async () => {
      const results = asked
        ? (await search(source.id, asked).catch(() => [] as MangaSummary[])).slice(0, TYPED_MOST)
        : rankMatches(
            await sourceTitleSearch({ search, searchAuthor }, source.id, series, title).catch(() => []),
            title,
          );
      const rows = await Promise.all(
        results.map(async (r) => {
          const chapters = await chapterPages(r.id).catch(() => null);
          if (!chapters) return { r, badge: badgeOf("unreachable", null, plan.length > 0) };
          const listing = listingOf(chapters.map((c) => ({ name: c.name, chapter_number: c.number })));
          return { r, badge: badgeOf("found", compare(plan, listing), plan.length > 0) };
        }),
      );
      if (live) setFound(rows);
    })();
    return () => {
      live = false;
    };
  }, [asked, source.id, series, title, plan]);
  return (
    <div className="pln-dsource-others">
      <p className="pln-dpanel-dim">
        {current !== null
          ? `Wrong series? Pick the right entry on ${name}, or search it by another name.`
          : `Search ${name} by another name: the Japanese or romaji title, or a shorter one.`}
      </p>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          const t = text.trim();
          setAsked(t && t !== title ? t : null);
        }}
      >
        <input
          type="search"
          className="pln-input"
          aria-label={`Search ${name}`}
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
      </form>
      {found === null ? (
        <p className="pln-dpanel-dim">Searching…</p>
      ) : found.length === 0 ? (
        <p className="pln-dpanel-dim">Nothing found. Try another name.</p>
      ) : (
        <ul className="pln-dsource-list">
          {found.map(({ r, badge }) => (
            <li key={r.id} className="pln-dsource" aria-label={r.title}>
              <span className="pln-dsource-name">
                {r.title}
                {String(r.id) === String(current) ? " · current match" : ""}
              </span>
              {badge && <span className="pln-dsource-badge">{badge}</span>}
              <button
                type="button"
                className="pln-btn pln-btn-sm"
                onClick={() =>
                  setSeriesPin(seriesId, {
                    sourceId: source.id,
                    sourceName: name,
                    mangaId: r.id,
                    matchTitle: r.title,
                    url: r.url,
                  })
                }
              >
                Use this one
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
