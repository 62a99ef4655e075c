// Moving the highlight: the nearest control in a direction, by gap, sideways gap and alignment.
export type Direction = "up" | "down" | "left" | "right";

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** Lower is nearer; null when the box is not beyond `from` in that direction. */
export function neighbourScore(from: Box, to: Box, dir: Direction): number | null {
  const horizontal = dir === "left" || dir === "right";
  const gap =
    dir === "right"
      ? to.left - from.right
      : dir === "left"
        ? from.left - to.right
        : dir === "down"
          ? to.top - from.bottom
          : from.top - to.bottom;
  // Beyond means its near edge is past our far edge (a pixel of slack for shared borders).
  if (gap < -1) return null;
  const [a0, a1, b0, b1] = horizontal
    ? [from.top, from.bottom, to.top, to.bottom]
    : [from.left, from.right, to.left, to.right];
  const overlap = Math.min(a1, b1) - Math.max(a0, b0) > 0;
  const sideGap = overlap ? 0 : Math.max(b0 - a1, a0 - b1);
  const centres = Math.abs((a0 + a1) / 2 - (b0 + b1) / 2);
  return (overlap ? 0 : 100000) + Math.max(0, gap) + 3 * sideGap + 0.15 * centres;
}

export function nearest<T>(from: Box, candidates: { item: T; box: Box }[], dir: Direction): T | null {
  let best: T | null = null;
  let bestScore = Infinity;
  for (const c of candidates) {
    const s = neighbourScore(from, c.box, dir);
    if (s !== null && s < bestScore) {
      bestScore = s;
      best = c.item;
    }
  }
  return best;
}
