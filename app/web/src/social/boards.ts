// The rankings boards: reading and badge boards from the profile service, catalogue boards from the
// contributions leaderboard.
import { leaderboard } from "../contrib/client";
import { fetchRankings } from "../profiles/service";
import { fromRankings, ranked, type RankAnswer } from "./records";

export type BoardId = "chapters" | "completed" | "streak" | "days" | "points" | "new" | "edits" | "badges";
export type Period = "month" | "all";

export interface Board {
  id: BoardId;
  group: "Reading" | "Catalog" | "Badges";
  label: string;
  unit: readonly [string, string];
  periods: boolean;
  /** What an empty board says under "No one here yet". */
  empty: string;
}

export const BOARDS: readonly Board[] = [
  {
    id: "chapters",
    group: "Reading",
    label: "Most read",
    unit: ["chapter", "chapters"],
    periods: true,
    empty: "Nobody's on this board yet. Read a few chapters and you could be first.",
  },
  {
    id: "completed",
    group: "Reading",
    label: "Most finished",
    unit: ["series", "series"],
    periods: false,
    empty: "Nobody has finished a series yet.",
  },
  {
    id: "streak",
    group: "Reading",
    label: "Longest streak",
    unit: ["day", "days"],
    periods: false,
    empty: "No reading streaks yet. Read two days in a row to start one.",
  },
  {
    id: "days",
    group: "Reading",
    label: "Most days read",
    unit: ["day", "days"],
    periods: true,
    empty: "Nobody has read on a day here yet. One chapter is enough to count a day.",
  },
  {
    id: "points",
    group: "Catalog",
    label: "Top contributors",
    unit: ["pt", "pts"],
    periods: true,
    empty: "No approved contributions yet. Add a series in Requests → Contribute.",
  },
  {
    id: "new",
    group: "Catalog",
    label: "Most series added",
    unit: ["series", "series"],
    periods: true,
    empty: "No series added yet.",
  },
  {
    id: "edits",
    group: "Catalog",
    label: "Most fixes",
    unit: ["fix", "fixes"],
    periods: true,
    empty: "No corrections yet.",
  },
  {
    id: "badges",
    group: "Badges",
    label: "Most badges",
    unit: ["badge", "badges"],
    periods: false,
    empty: "Nobody has a badge yet. See which ones you can earn on your profile.",
  },
];

export const boardOf = (id: string): Board => BOARDS.find((b) => b.id === id) ?? BOARDS[0];
export const periodLabel = (p: Period) => (p === "month" ? "This month" : "All time");
/** Boards without periods always rank all time. */
export const periodOf = (board: Board, asked: Period): Period => (board.periods ? asked : "all");

export const RANKING_FAILED = "Couldn't load this ranking. Try again in a moment.";
export const SHOWN_IN_DIALOG = 50;

const isCatalog = (b: BoardId) => b === "points" || b === "new" || b === "edits";

/** One board for one period, its rows sorted by rank; rows without a name or a rank are left out. */
export async function loadBoard(id: BoardId, period: Period): Promise<RankAnswer> {
  const p = periodOf(boardOf(id), period);
  if (!isCatalog(id)) return fromRankings(await fetchRankings(id, p));
  const rows = await leaderboard(p, id === "points" ? undefined : id);
  return {
    rows: ranked(
      rows.map((r) => ({
        rank: r.rank,
        name: r.name,
        imageUrl: r.imageUrl,
        value: id === "points" ? r.points : id === "new" ? r.added : r.edits,
        hasProfile: r.hasProfile,
      })),
    ),
    me: null,
  };
}
