// The card's head: banner, picture, name, since when, follow counts, featured badges and the actions.
import type { ReactNode } from "react";
import { profileBanner } from "../../profiles/mascots";
import type { FollowListName } from "../../profiles/types";
import { reducedMotion } from "../../theme/settings";
import type { CardModel } from "../../community/cardModel";
import { countLine, sinceText } from "../../community/cardText";
import { Medal } from "./Medal";
import { ProfilePicture } from "../shared/ProfilePicture";

export interface CardHeadProps {
  card: CardModel;
  compact?: boolean;
  onPicture?: () => void;
  /** Follow counts open the lists; absent: plain text, titled `countsTitle`. */
  onCounts?: (list: FollowListName) => void;
  countsTitle?: string;
  actions?: ReactNode;
  /** Drawn in place of the name (the own username and its editor). */
  nameSlot?: ReactNode;
  /** Drawn over the banner (the own banner buttons). */
  bannerSlot?: ReactNode;
}

const LISTS: FollowListName[] = ["followers", "following", "friends"];

export function CardHead({
  card,
  compact,
  onPicture,
  onCounts,
  countsTitle,
  actions,
  nameSlot,
  bannerSlot,
}: CardHeadProps) {
  const banner = profileBanner(card.banner, reducedMotion());
  const picture = (
    <ProfilePicture image={card.image} still={card.still} username={card.username} size={compact ? 64 : 96} />
  );
  return (
    <div className="pln-pf-head">
      <div className="pln-pf-banner" style={banner ? { backgroundImage: `url("${encodeURI(banner)}")` } : undefined}>
        {bannerSlot}
      </div>
      <div className="pln-pf-id">
        {onPicture ? (
          <button type="button" className="pln-pf-picture-button" aria-label="Profile picture" onClick={onPicture}>
            {picture}
          </button>
        ) : (
          picture
        )}
        <div className="pln-pf-name-block">
          {nameSlot ?? <h2 className="pln-pf-name">{card.username || "Reader"}</h2>}
          {card.featured.length > 0 && (
            <span className="pln-pf-featured">
              {card.featured.map((b) => (
                <span key={b.id} title={b.name} aria-label={b.name} role="img">
                  <Medal badge={b} size={20} />
                </span>
              ))}
            </span>
          )}
          {card.joined && <span className="pln-dim">{sinceText(card.joined)}</span>}
        </div>
        {actions && <div className="pln-pf-actions">{actions}</div>}
      </div>
      {card.counts && (
        <div className="pln-pf-counts">
          {LISTS.map((l) =>
            onCounts ? (
              <button key={l} type="button" className="pln-pf-count" onClick={() => onCounts(l)}>
                {countLine(card.counts![l], l)}
              </button>
            ) : (
              <span key={l} className="pln-pf-count" title={countsTitle}>
                {countLine(card.counts![l], l)}
              </span>
            ),
          )}
        </div>
      )}
    </div>
  );
}
