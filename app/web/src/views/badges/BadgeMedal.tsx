// A badge's medal: a disc in the badge's hue on a ribbon, gold for the gold badges.
import type { Badge } from "../../profiles/badges";

export function BadgeMedal({ badge, size = 64 }: { badge: Badge; size?: number }) {
  const face = badge.gold ? "hsl(45 90% 56%)" : `hsl(${badge.hue} 70% 58%)`;
  const rim = badge.gold ? "hsl(38 85% 40%)" : `hsl(${badge.hue} 60% 38%)`;
  return (
    <svg className="pln-badge-medal" width={size} height={size} viewBox="0 0 64 64" aria-hidden="true">
      <path d="M20 2 L30 26 L24 30 L12 6Z M44 2 L34 26 L40 30 L52 6Z" fill={`hsl(${badge.hue} 45% 45%)`} />
      <circle cx="32" cy="40" r="20" fill={rim} />
      <circle cx="32" cy="40" r="16" fill={face} />
      <path
        d="M32 30 l3 6.2 6.8 1 -4.9 4.8 1.2 6.8 -6.1 -3.2 -6.1 3.2 1.2 -6.8 -4.9 -4.8 6.8 -1Z"
        fill="rgba(255,255,255,0.85)"
      />
    </svg>
  );
}
