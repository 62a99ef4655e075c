// Where the radar draws each peer, in percent of its square: one ring for up to six, else the odd ones on
// an inner ring between the outer ones.
export interface RadarSpot {
  left: number;
  top: number;
  inner: boolean;
}

const OUTER = 40;
const INNER = 27;

export function radarSpot(k: number, n: number): RadarSpot {
  const two = n > 6;
  const inner = two && k % 2 === 1;
  const c = two ? Math.ceil(n / 2) : n;
  const j = two ? Math.floor(k / 2) : k;
  const radius = inner ? INNER : OUTER;
  const degrees = -55 + (j * 360) / c + (inner ? 180 / c : 0);
  const a = (degrees * Math.PI) / 180;
  return { left: 50 + radius * Math.cos(a), top: 50 + radius * Math.sin(a), inner };
}
