// Two-page spreads that keep landscape pages alone: a landscape page stands by itself, portrait pages pair
// up, and a portrait page followed by a landscape one stands alone.

/** How many pages the spread starting at page `i` shows. */
export function spreadStep(map: boolean[], i: number): 1 | 2 {
  if (map[i]) return 1;
  return i + 1 < map.length && !map[i + 1] ? 2 : 1;
}

/** The first page of the spread that holds page `q`. */
export function spreadStart(map: boolean[], q: number): number {
  let start = 0;
  for (let i = 0; i <= q && i < map.length; i += spreadStep(map, i)) start = i;
  return start;
}
