// A ranked row as the rankings draw it, whichever service ranked it: the profile service's reading and badge
// boards, or the contributions leaderboard.
import type { RankingsAnswer } from "../profiles/types";

export interface RankRow {
  rank: number;
  name: string;
  imageUrl: string | null;
  value: number;
  /** Whether the name opens a profile (always on the reading and badge boards). */
  hasProfile: boolean;
}

export interface OwnPlace {
  rank: number;
  value: number;
  /** The value of the row just above; null when unknown. */
  above: number | null;
}

export interface RankAnswer {
  rows: RankRow[];
  me: OwnPlace | null;
}

/** Rows without a name or a rank above 0 are left out; the rest in rank order. */
export const ranked = (rows: RankRow[]): RankRow[] =>
  rows.filter((r) => r.name && r.rank > 0).sort((a, b) => a.rank - b.rank);

export function fromRankings(a: RankingsAnswer): RankAnswer {
  return {
    rows: ranked(
      a.rows.map((r) => ({ rank: r.rank, name: r.name, imageUrl: r.image_url, value: r.value, hasProfile: true })),
    ),
    me: a.me && a.me.rank > 0 ? a.me : null,
  };
}
