// What an ordinary browser shows instead of the library cache: a dozen made-up series.
import { badgeColour } from "./series";
import type { LibrarySeries } from "./types";

type Row = [
  id: string,
  title: string,
  author: string,
  genre: string,
  kanji: string,
  vols: number,
  chapters: number,
  read: number,
  status: string,
];

const ROWS: Row[] = [
  ["lantern-road", "Lantern Road", "Mika Arai", "Adventure", "灯", 9, 84, 31, "Ongoing"],
  ["salt-and-iron", "Salt and Iron", "Dario Feld", "Fantasy", "塩", 14, 120, 120, "Completed"],
  ["quiet-orbit", "Quiet Orbit", "Hana Sato", "Sci-fi", "宙", 5, 41, 0, "Ongoing"],
  ["paper-foxes", "Paper Foxes", "Rin Oda", "Slice of life", "狐", 7, 58, 12, "Ongoing"],
  ["ninth-bell", "The Ninth Bell", "Ilse Varga", "Mystery", "鐘", 11, 96, 96, "Completed"],
  ["tidewater", "Tidewater", "Kenji Mori", "Drama", "潮", 3, 22, 5, "Hiatus"],
  ["ember-court", "Ember Court", "Sofia Lind", "Fantasy", "炎", 12, 104, 60, "Ongoing"],
  ["glass-garden", "Glass Garden", "Aoi Nakamura", "Romance", "庭", 6, 47, 47, "Completed"],
  ["rust-runners", "Rust Runners", "Tomás Reyes", "Action", "R", 8, 70, 3, "Ongoing"],
  ["moth-library", "The Moth Library", "Yuki Hoshino", "Supernatural", "蛾", 4, 33, 18, "Ongoing"],
  ["northbound", "Northbound", "Petra Holm", "Adventure", "N", 10, 88, 0, "Ongoing"],
  ["kite-season", "Kite Season", "Sora Ito", "Sports", "凧", 2, 15, 15, "Completed"],
];

export const SAMPLE_CATALOGUE: LibrarySeries[] = ROWS.map(
  ([id, title, author, genre, kanji, vols, chapters, read, status]) => ({
    id,
    title,
    author,
    genre,
    kanji,
    bg: badgeColour(id),
    vols,
    chapters,
    read,
    status,
  }),
);
