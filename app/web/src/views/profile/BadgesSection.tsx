// "Badges": the earned tiles with what earned them and when; on the own profile, the ones still to earn.
import { useState, type ReactNode } from "react";
import type { Badge, EarnedBadge } from "../../profiles/badges";
import { badgeDate } from "../../community/cardText";
import { Medal } from "./Medal";

/** How far the user is towards a badge still to earn. */
export interface BadgeProgress {
  value: number;
  goal: number;
}

export function badgeTip(e: EarnedBadge): string {
  const when = e.at > 0 ? ` ${badgeDate(e.at)}` : "";
  return `${e.badge.how} ${e.badge.given ? "Given" : "Earned"}${when}`;
}

/** An earned badge; `lead` goes before its medal (edit mode's star). */
export function BadgeTile({ badge, lead }: { badge: EarnedBadge; lead?: ReactNode }) {
  return (
    <li className="pln-pf-badge" title={badgeTip(badge)}>
      {lead}
      <Medal badge={badge.badge} />
      <span>{badge.badge.name}</span>
    </li>
  );
}

export function ToEarnList({
  badges,
  progressOf,
}: {
  badges: Badge[];
  progressOf: (id: string) => BadgeProgress | null;
}) {
  return (
    <ul className="pln-pf-to-earn">
      {badges.map((b) => {
        const p = progressOf(b.id);
        return (
          <li key={b.id} className="pln-pf-badge pln-pf-badge-locked">
            <Medal badge={b} />
            <span className="pln-pf-to-earn-text">
              <strong>{b.name}</strong>
              <span className="pln-dim">{b.how}</span>
              {p && (
                <span className="pln-pf-to-earn-progress">
                  <span
                    className="pln-pf-bar"
                    role="progressbar"
                    aria-label={b.name}
                    aria-valuenow={Math.min(p.value, p.goal)}
                    aria-valuemin={0}
                    aria-valuemax={p.goal}
                  >
                    <span style={{ width: `${Math.min(100, (p.value / p.goal) * 100)}%` }} />
                  </span>
                  <span className="pln-dim">{`${Math.min(p.value, p.goal).toLocaleString("en-US")} / ${p.goal.toLocaleString("en-US")}`}</span>
                </span>
              )}
            </span>
          </li>
        );
      })}
    </ul>
  );
}

interface Props {
  earned: EarnedBadge[];
  /** The own profile's badges still to earn; absent for another reader. */
  toEarn?: Badge[];
  progressOf?: (id: string) => BadgeProgress | null;
}

export function BadgesSection({ earned, toEarn, progressOf = () => null }: Props) {
  const [showToEarn, setShowToEarn] = useState(false);
  return (
    <div className="pln-pf-badges">
      {earned.length === 0 ? (
        <p className="pln-pf-empty">No badges yet.</p>
      ) : (
        <ul className="pln-pf-badge-grid">
          {earned.map((e) => (
            <BadgeTile key={e.badge.id} badge={e} />
          ))}
        </ul>
      )}
      {toEarn && toEarn.length > 0 && (
        <>
          <button
            type="button"
            className="pln-btn pln-btn-ghost pln-small"
            aria-expanded={showToEarn}
            onClick={() => setShowToEarn((v) => !v)}
          >
            {showToEarn ? "Hide the badges to earn" : `See the ${toEarn.length} badges you can still earn`}
          </button>
          {showToEarn && <ToEarnList badges={toEarn} progressOf={progressOf} />}
        </>
      )}
    </div>
  );
}

/** The section's count: earned, and on the own profile " of " all it could hold. */
export const badgesCount = (earned: number, toEarn?: number) =>
  toEarn === undefined ? String(earned) : `${earned} of ${earned + toEarn}`;
