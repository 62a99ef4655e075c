// The volume plan written as lines of text, "Volume <n>: <chapters>", and what Enter does on such a line.

const PREFIX = /^\s*vol(?:ume)?\.?\s*(\d{1,4})\s*:\s*/i;
const RANGE_END = /(\d{1,5})\s*[-–—]\s*(\d{1,5})\s*$/;

/** One line per volume up to `rows`, blank volumes as their bare prefix. */
export function planLines(plan: Record<string, string>, rows: number): string {
  return Array.from({ length: rows }, (_, i) => `Volume ${i + 1}: ${plan[i + 1] ?? ""}`.trimEnd()).join("\n");
}

/** Each line as a volume: the number its prefix names, else the one after the line before. */
export function readPlanLines(text: string): Record<string, string> {
  const out: Record<string, string> = {};
  let next = 1;
  for (const line of text.split("\n")) {
    const m = PREFIX.exec(line);
    const n = m ? Number(m[1]) : next;
    const chapters = (m ? line.slice(m[0].length) : line).trim();
    if (n >= 1 && n <= 999 && (chapters || m)) out[n] = chapters;
    next = n + 1;
  }
  return out;
}

/** Enter at `caret`: a line ending in a range with a whole-numbered end gets its prefix, and the next volume's
 *  line starts after that end. Null when Enter should be left alone. */
export function textEnter(text: string, caret: number): { text: string; caret: number } | null {
  const start = text.lastIndexOf("\n", caret - 1) + 1;
  const endAt = text.indexOf("\n", caret);
  const end = endAt < 0 ? text.length : endAt;
  const line = text.slice(start, end);
  const r = RANGE_END.exec(line);
  if (!r) return null;
  // The volume this line is: its own prefix, else one more than the line before it.
  const m = PREFIX.exec(line);
  const n = m ? Number(m[1]) : start === 0 ? 1 : lastNumber(text.slice(0, start)) + 1;
  const body = (m ? line.slice(m[0].length) : line).trim();
  const head = `Volume ${n}: ${body}`;
  const added = `Volume ${n + 1}: ${Number(r[2]) + 1}-`;
  const out = `${text.slice(0, start)}${head}\n${added}${text.slice(end)}`;
  return { text: out, caret: start + head.length + 1 + added.length };
}

/** The number of the last line of `text` (its prefix, or counted on from the lines before). */
function lastNumber(text: string): number {
  let next = 1;
  let last = 0;
  for (const line of text.replace(/\n$/, "").split("\n")) {
    const m = PREFIX.exec(line);
    last = m ? Number(m[1]) : next;
    next = last + 1;
  }
  return last;
}
