// Stand-in for the profile layer's badge catalogue until its branch lands (same order and texts).
export interface BadgeDef {
  id: string;
  name: string;
  how: string;
  hue: number;
  given?: boolean;
  secret?: boolean;
  gold?: boolean;
}

export const BADGES: BadgeDef[] = [
  { id: "team", name: "Pagelin team", how: "Builds Pagelin.", hue: 25, given: true, secret: true },
  { id: "moderator", name: "Moderator", how: "Keeps the community friendly.", hue: 250, given: true, secret: true },
  {
    id: "tester",
    name: "Tester",
    how: "Tries new versions before release and reports back. Ask about it on Discord.",
    hue: 190,
    given: true,
  },
  { id: "bug_hunter", name: "Bug hunter", how: "Reported a bug that got fixed.", hue: 140, given: true },
  { id: "translator", name: "Translator", how: "Helped translate Pagelin.", hue: 290, given: true, secret: true },
  { id: "artist", name: "Artist", how: "Made art for Pagelin.", hue: 330, given: true, secret: true },
  { id: "beta", name: "Beta reader", how: "Read with Pagelin before version 1.0.", hue: 265 },
  {
    id: "top_contributor",
    name: "Contributor of the month",
    how: "Topped the monthly contributors' leaderboard.",
    hue: 85,
    gold: true,
  },
  { id: "archivist", name: "Archivist", how: "Had 25 catalog contributions approved.", hue: 45 },
  {
    id: "contributor",
    name: "Contributor",
    how: "Had a catalog contribution approved (Requests → Contribute).",
    hue: 200,
  },
  { id: "curator", name: "Curator", how: "Shares a collection on their profile.", hue: 305 },
  { id: "streak_30", name: "Month streak", how: "Read 30 days in a row.", hue: 35 },
  { id: "streak_7", name: "Week streak", how: "Read 7 days in a row.", hue: 50 },
  { id: "chapters_5000", name: "Bibliophile", how: "Read 5,000 chapters.", hue: 280 },
  { id: "chapters_1000", name: "Bookworm", how: "Read 1,000 chapters.", hue: 230 },
  { id: "chapters_100", name: "Avid reader", how: "Read 100 chapters.", hue: 210 },
  { id: "completed_50", name: "Completionist", how: "Finished 50 series.", hue: 160 },
  { id: "completed_10", name: "Finisher", how: "Finished 10 series.", hue: 170 },
  { id: "anniversary", name: "One year in", how: "Has been on Pagelin for a year.", hue: 345 },
];
