// The on-screen keyboard's keys and how the selection moves between rows.
export type Layout = "lower" | "upper" | "symbols";

export interface Key {
  label: string;
  /** What A types; special keys have none. */
  text?: string;
  action?: "shift" | "symbols" | "space" | "delete" | "done";
  col: number;
  span: number;
}

const chars = (s: string) => s.split(" ").map((c, i): Key => ({ label: c, text: c, col: i, span: 1 }));

const ROWS: Record<Layout, string[]> = {
  lower: ["1 2 3 4 5 6 7 8 9 0", "q w e r t y u i o p", "a s d f g h j k l '", "z x c v b n m , . -"],
  upper: ["1 2 3 4 5 6 7 8 9 0", "Q W E R T Y U I O P", "A S D F G H J K L '", "Z X C V B N M , . -"],
  symbols: ["1 2 3 4 5 6 7 8 9 0", "! @ # $ % ^ & * ( )", '? / \\ : ; " _ + = ~', "< > [ ] { } | ` · …"],
};

export function keyRows(layout: Layout): Key[][] {
  return [
    ...ROWS[layout].map(chars),
    [
      { label: "⇧", action: "shift", col: 0, span: 1 },
      { label: layout === "symbols" ? "ABC" : "?123", action: "symbols", col: 1, span: 1 },
      { label: "space", action: "space", text: " ", col: 2, span: 5 },
      { label: "⌫", action: "delete", col: 7, span: 1 },
      { label: "Done", action: "done", col: 8, span: 2 },
    ],
  ];
}

export interface KeyPos {
  row: number;
  index: number;
}

const centre = (k: Key) => k.col + k.span / 2;

export function moveKey(rows: Key[][], at: KeyPos, dir: "up" | "down" | "left" | "right"): KeyPos {
  const row = rows[at.row];
  if (dir === "left" || dir === "right") {
    const step = dir === "right" ? 1 : -1;
    return { row: at.row, index: (at.index + step + row.length) % row.length };
  }
  const next = (at.row + (dir === "down" ? 1 : -1) + rows.length) % rows.length;
  const c = centre(row[at.index]);
  const target = rows[next];
  const covering = target.findIndex((k) => c >= k.col && c < k.col + k.span);
  if (covering >= 0) return { row: next, index: covering };
  let best = 0;
  target.forEach((k, i) => Math.abs(centre(k) - c) < Math.abs(centre(target[best]) - c) && (best = i));
  return { row: next, index: best };
}

/** The field's text after typing `text` over the selection, and the caret after it. */
export function typeText(value: string, start: number, end: number, text: string): [string, number] {
  return [value.slice(0, start) + text + value.slice(end), start + text.length];
}

/** Deletes the selection, or the character before the caret. */
export function deleteBack(value: string, start: number, end: number): [string, number] {
  if (start !== end) return [value.slice(0, start) + value.slice(end), start];
  if (start === 0) return [value, 0];
  return [value.slice(0, start - 1) + value.slice(start), start - 1];
}
