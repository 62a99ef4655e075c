// A contribution's fields as the review shows and edits them.
import { chapterText } from "./chapters";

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

/** A field's value as one line of text; empty for nothing. */
export function fieldText(key: string, v: unknown): string {
  if (v === null || v === undefined) return "";
  if (key === "volumePlan" && Array.isArray(v))
    return v
      .filter((row): row is { n: unknown; chapters: unknown } => !!row && typeof row === "object")
      .map((row) => `Vol. ${String(row.n)}: ${Array.isArray(row.chapters) ? chapterText(row.chapters) : ""}`)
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
