// Spotlight picks: the best-ranked candidates shuffled by a hash seeded once per page load, so the picks hold
// still while the program runs and change from run to run.
const SEED = Math.floor(Math.random() * 0x80000000);

export function seededHash(id: string, seed = SEED): number {
  let h = seed >>> 0;
  for (let i = 0; i < id.length; i++) h = Math.imul(h ^ id.charCodeAt(i), 2654435761) >>> 0;
  return h;
}

export function pickSpotlight<T extends { id: string }>(candidates: T[], t: number, field = "score", seed = SEED): T[] {
  if (t <= 0) return [];
  const rank = (c: T) => {
    const v = (c as Record<string, unknown>)[field];
    return typeof v === "number" && Number.isFinite(v) ? v : 0;
  };
  const top = [...candidates].sort((a, b) => rank(b) - rank(a)).slice(0, Math.max(3 * t, 12));
  return top
    .map((c) => ({ c, h: seededHash(String(c.id), seed) }))
    .sort((a, b) => a.h - b.h)
    .map((x) => x.c)
    .slice(0, t);
}
