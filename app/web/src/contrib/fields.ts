// A contribution's fields as the review shows and edits them.

export const FIELD_LABELS: readonly [string, string][] = [
  ["title", "Title"],
  ["altTitles", "Other titles"],
  ["author", "Author"],
  ["status", "Status"],
  ["volumes", "Volumes"],
  ["chapters", "Chapters"],
  ["genres", "Genres"],
  ["coverImage", "Cover image"],
  ["description", "Description"],
  ["volumePlan", "Chapters in each volume"],
];

/** Sorted chapters with runs of consecutive whole numbers as ranges: 1-8, 8.5, 9-12. */
export function chapterRanges(chapters: readonly unknown[]): string {
  const nums = [...new Set(chapters.map(Number).filter(Number.isFinite))].sort((a, b) => a - b);
  const out: string[] = [];
  for (let i = 0; i < nums.length; i++) {
    let j = i;
    while (Number.isInteger(nums[j]) && nums[j + 1] === nums[j] + 1) j++;
    out.push(j > i ? `${nums[i]}-${nums[j]}` : String(nums[i]));
    i = j;
  }
  return out.join(", ");
}

/** A field's value as one line of text; empty for nothing. */
export function fieldText(key: string, v: unknown): string {
  if (v === null || v === undefined) return "";
  if (key === "volumePlan" && Array.isArray(v))
    return v
      .filter((row): row is { n: unknown; chapters: unknown } => !!row && typeof row === "object")
      .map((row) => `Vol. ${String(row.n)}: ${Array.isArray(row.chapters) ? chapterRanges(row.chapters) : ""}`)
      .join("; ");
  if (Array.isArray(v)) return v.filter((x) => typeof x === "string" || typeof x === "number").join(", ");
  return typeof v === "string" || typeof v === "number" ? String(v) : "";
}

/** Edited text back into the field's kind: lists from commas, counts as numbers; the plan is not edited. */
export function fieldValue(key: string, text: string, before: unknown): unknown {
  const t = text.trim();
  if (key === "altTitles" || key === "genres")
    return t
      .split(",")
      .map((s) => s.trim())
      .filter(Boolean);
  if (key === "volumes" || key === "chapters") {
    const n = Number(t);
    return t && Number.isFinite(n) ? n : null;
  }
  if (key === "volumePlan") return before;
  return t;
}
