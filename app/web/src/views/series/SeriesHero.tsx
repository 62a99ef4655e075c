// The series view's hero: cover, title, author, tags, counts, description and the read and more actions; it
// fades as the view scrolls, and a slim sticky bar takes over once it nears the top.
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { plural } from "../../controls/format";
import type { DisplayedSeries } from "../../library/types";
import { StatusBadge } from "../../controls/badges";
import { scrollParent } from "../../browse/scrollParent";
import { CoverImage } from "../../controls/CoverImage";
import { ActionMenu, type MenuItem } from "../../controls/ActionMenu";
import { TrackerChips } from "./TrackerChips";
import { useCoverBanners } from "../../tracking/banners";
import { useHeroScrim } from "../../browse/useHeroScrim";

// The backdrop's brightness filter (series.css), which the scrim's reckoning must know of.
const BACKDROP_DIM = 0.55;

const STICKY_AT = 90;
const SHORT_DESCRIPTION = 180;

interface Props {
  cur: DisplayedSeries;
  read: number;
  resumeText: string;
  goLibrary: () => void;
  goReader: () => void;
  moreActions: MenuItem[];
  /** Beside the actions: the reading status and collections of a series the catalogue knows. */
  listMenus?: ReactNode;
}

export function SeriesHero({ cur, read, resumeText, goLibrary, goReader, moreActions, listMenus }: Props) {
  const [expandedText, setExpandedText] = useState(false);
  const [sticky, setSticky] = useState(false);
  const [heroOpacity, setHeroOpacity] = useState(1);
  const hero = useRef<HTMLDivElement>(null);
  const cover = typeof cur.coverImage === "string" ? cur.coverImage : "";
  const coverFallback = typeof cur.coverFallback === "string" ? cur.coverFallback : "";
  const banner = useCoverBanners([cover])[cover];
  const readLabel = read > 0 ? "Continue reading" : "Read";
  const { scrim, pending } = useHeroScrim(hero, { cover, coverDim: BACKDROP_DIM, banner, fill: cur.bg });

  // The hero fades as the view scrolls; the sticky bar shows once it nears the top.
  useLayoutEffect(() => {
    const el = scrollParent(hero.current);
    if (!el) return;
    const onScroll = () => {
      const h = hero.current;
      if (!h) return;
      const box = h.getBoundingClientRect();
      const top = el.getBoundingClientRect().top;
      setSticky(box.bottom - top <= STICKY_AT);
      setHeroOpacity(Math.max(0, 1 - el.scrollTop / (0.55 * (box.height || 1))));
    };
    // The scroller is shared with the other views: a series starts at its top.
    el.scrollTop = 0;
    onScroll();
    el.addEventListener("scroll", onScroll, { passive: true });
    return () => el.removeEventListener("scroll", onScroll);
  }, []);

  const genres = (Array.isArray(cur.genres) ? (cur.genres as unknown[]) : [cur.genre])
    .filter((g): g is string => typeof g === "string" && g.trim() !== "" && g.toLowerCase() !== "local")
    .slice(0, 5);
  const counts = [
    cur.vols > 0 && !cur.volumesEstimated ? `${cur.vols} ${plural(cur.vols, "volume")}` : "",
    cur.chaptersPending
      ? "chapters pending"
      : cur.chapters > 0
        ? `${cur.chapters} ${plural(cur.chapters, "chapter")}`
        : "",
  ]
    .filter(Boolean)
    .join(" · ");
  const description = typeof cur.description === "string" ? cur.description : "";
  const altNames = (Array.isArray(cur.altTitles) ? (cur.altTitles as unknown[]) : [])
    .filter((t): t is string => typeof t === "string")
    .slice(0, 8);
  const canExpand = description.length > SHORT_DESCRIPTION || altNames.length > 0;

  const coverBox = (cls: string) =>
    cover ? (
      <CoverImage src={cover} fallback={coverFallback} eager className={cls} />
    ) : (
      <div className={`pln-series-badge ${cls}`} style={{ background: cur.bg }} aria-hidden="true">
        {cur.kanji}
      </div>
    );

  return (
    <>
      {sticky && (
        <div className="pln-series-sticky">
          <button type="button" className="pln-btn pln-btn-ghost pln-small" onClick={goLibrary}>
            Back to Library
          </button>
          <div className="pln-series-sticky-cover">{coverBox("pln-series-sticky-img")}</div>
          <span className="pln-series-sticky-title">{cur.title}</span>
          {resumeText && <span className="pln-dim">{resumeText}</span>}
          <span className="pln-dim">{`${cur.progressW} read`}</span>
          <button type="button" className="pln-btn pln-btn-accent pln-small" onClick={goReader}>
            {readLabel}
          </button>
        </div>
      )}
      <div className="pln-series-hero" ref={hero}>
        <div className="pln-series-backdrop" aria-hidden="true" style={{ background: cur.bg }}>
          {cover && <CoverImage src={cover} fallback={coverFallback} eager className="pln-series-backdrop-img" />}
          {banner && <img className="pln-series-banner" src={banner} alt="" />}
          <div className="pln-series-scrim" style={{ opacity: scrim }} data-pending={pending || undefined} />
        </div>
        <div className="pln-series-hero-body" style={{ opacity: heroOpacity }}>
          <button type="button" className="pln-series-back" onClick={goLibrary}>
            ← Library
          </button>
          <div className="pln-series-hero-row">
            <div className="pln-series-cover">
              {coverBox("pln-series-cover-img")}
              {read > 0 && (
                <div className="pln-series-cover-bar">
                  <div style={{ width: cur.progressW }} />
                </div>
              )}
            </div>
            <div className="pln-series-info">
              <h1 className="pln-series-title">{cur.title}</h1>
              <div className="pln-series-author">{`by ${cur.author || "Unknown author"}`}</div>
              <div className="pln-series-tags">
                <StatusBadge status={cur.status} />
                {genres.map((g) => (
                  <span key={g} className="pln-series-genre">
                    {g}
                  </span>
                ))}
              </div>
              <div className="pln-series-counts">
                {counts}
                {read > 0 && (
                  <span
                    title={`${cur.progressLabel} chapters read`}
                  >{`${counts ? " · " : ""}${cur.progressW} read`}</span>
                )}
              </div>
              <TrackerChips
                series={{
                  id: String(cur.id),
                  title: cur.title,
                  path: cur.path,
                  coverImage: cover || undefined,
                  chapters: cur.chapters,
                  read,
                }}
              />
              {description && (
                <p className="pln-series-desc">
                  {expandedText || !canExpand ? description : description.slice(0, SHORT_DESCRIPTION) + "…"}
                </p>
              )}
              {expandedText && altNames.length > 0 && (
                <div className="pln-series-alt">
                  <span className="pln-dim">Alternative names</span> {altNames.join(" · ")}
                </div>
              )}
              {canExpand && (
                <button type="button" className="pln-series-more-text" onClick={() => setExpandedText((v) => !v)}>
                  {expandedText ? "Show less" : "Show more"}
                </button>
              )}
              <div className="pln-series-actions">
                <button type="button" className="pln-btn pln-btn-accent pln-series-read" onClick={goReader}>
                  {readLabel}
                  {read > 0 && resumeText && <span className="pln-series-read-sub">{resumeText}</span>}
                </button>
                <ActionMenu
                  label="More actions"
                  ariaLabel="More actions"
                  items={moreActions}
                  className="pln-series-more"
                />
                {listMenus}
              </div>
            </div>
          </div>
        </div>
      </div>
    </>
  );
}
