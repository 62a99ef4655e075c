// Edit mode's badges: a star per earned badge features it (three at most), "Pick them for me" goes back to
// automatic, and the badges still to earn with how far along they are.
import { MAX_FEATURED as FEATURED_MAX, type Badge, type EarnedBadge } from "../../profiles/badges";
import { BadgeTile, ToEarnList, type BadgeProgress } from "./BadgesSection";

export const FULL_TITLE = `You can feature ${FEATURED_MAX}. Unfeature one first.`;

/** The featured ids after a star is pressed; null when nothing may change. */
export function toggleFeatured(featured: string[], id: string): string[] | null {
  if (featured.includes(id)) return featured.filter((f) => f !== id);
  return featured.length < FEATURED_MAX ? [...featured, id] : null;
}

interface Props {
  earned: EarnedBadge[];
  featured: Badge[];
  automatic: boolean;
  toEarn: Badge[];
  progressOf: (id: string) => BadgeProgress | null;
  setFeatured: (ids: string[] | null) => void;
}

export function BadgeEditor({ earned, featured, automatic, toEarn, progressOf, setFeatured }: Props) {
  const ids = featured.map((b) => b.id);
  return (
    <div className="pln-pf-badges">
      <p className="pln-hint">
        {automatic
          ? `Your top ${FEATURED_MAX} show next to your name. Star the ones you'd rather show.`
          : `Star up to ${FEATURED_MAX} to show them next to your name.`}{" "}
        {!automatic && (
          <button type="button" className="pln-btn pln-btn-ghost pln-small" onClick={() => setFeatured(null)}>
            Pick them for me
          </button>
        )}
      </p>
      {earned.length === 0 ? (
        <p className="pln-pf-empty">No badges yet.</p>
      ) : (
        <ul className="pln-pf-badge-grid">
          {earned.map((e) => {
            const on = ids.includes(e.badge.id);
            const next = toggleFeatured(ids, e.badge.id);
            return (
              <BadgeTile
                key={e.badge.id}
                badge={e}
                lead={
                  <button
                    type="button"
                    className="pln-profile-star"
                    aria-pressed={on}
                    aria-label={`Feature ${e.badge.name}`}
                    title={next ? undefined : FULL_TITLE}
                    disabled={!next}
                    onClick={() => next && setFeatured(next)}
                  >
                    ★
                  </button>
                }
              />
            );
          })}
        </ul>
      )}
      {toEarn.length > 0 && (
        <>
          <h4 className="pln-profile-to-earn-head">{`Still to earn · ${toEarn.length}`}</h4>
          <ToEarnList badges={toEarn} progressOf={progressOf} />
        </>
      )}
    </div>
  );
}
