// A badge's medal: a ribboned disc in the badge's hue (gold badges get a gold rim).
import type { Badge } from "../../profiles/badges";

export function Medal({ badge, size = 28 }: { badge: Badge; size?: number }) {
  const fill = `hsl(${badge.hue} 70% 55%)`;
  const rim = badge.gold ? "#e8b923" : `hsl(${badge.hue} 60% 38%)`;
  return (
    <svg className="pln-pf-medal" width={size} height={size} viewBox="0 0 32 32" aria-hidden="true">
      <path d="M10 2h5l3 9h-5zM22 2h-5l-3 9h5z" fill={`hsl(${badge.hue} 45% 45%)`} />
      <circle cx="16" cy="20" r="10" fill={fill} stroke={rim} strokeWidth="2.5" />
      <path d="M16 14.5l1.7 3.5 3.8.5-2.8 2.6.7 3.8-3.4-1.8-3.4 1.8.7-3.8-2.8-2.6 3.8-.5z" fill="#fff" opacity=".9" />
    </svg>
  );
}
