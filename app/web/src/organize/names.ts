// Volume file names as the Organize view previews them, and the short texts its cards and dialogs use.
export const DEFAULT_NAME_TEMPLATE = "{series} - Vol.{volume2}";

export const NAME_PRESETS = [
  { label: "Series - Vol.01", pattern: "{series} - Vol.{volume2}" },
  { label: "Series v01", pattern: "{series} v{volume2}" },
  { label: "series-v01", pattern: "{slug}-v{volume2}" },
] as const;

export const effectiveTemplate = (text: string) => (text === "" ? DEFAULT_NAME_TEMPLATE : text);

export function exampleSlug(name: string): string {
  const slug = name
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return slug || "series";
}

/** The file name volume 1 of `name` gets with the pattern, as the writer cleans it, with the format. */
export function exampleFileName(template: string, name: string, format: string, slug = exampleSlug(name)): string {
  const title = name === "" ? "Series title" : name;
  const raw = effectiveTemplate(template)
    .replaceAll("{series}", title)
    .replaceAll("{slug}", name === "" ? exampleSlug(title) : slug)
    .replaceAll("{volume2}", "01")
    .replaceAll("{volume}", "1");
  const cleaned = raw
    // eslint-disable-next-line no-control-regex
    .replace(/[<>:"/\\|?*\u0000-\u001f]/g, " ")
    .replace(/\s+/g, " ")
    .trim()
    .replace(/[. ]+$/, "");
  return `${cleaned || "volume"}.${format}`;
}

export const pad2 = (n: number) => String(n).padStart(2, "0");

/** A chapter number on a chip: whole numbers with two digits. */
export const chapterLabel = (n: number) => (Number.isInteger(n) ? pad2(n) : String(n));

/** "3–5, 9": runs of consecutive whole numbers joined with an en dash. */
export function chapterRanges(numbers: readonly number[]): string {
  const parts: string[] = [];
  for (let i = 0; i < numbers.length;) {
    let j = i;
    while (
      j + 1 < numbers.length &&
      Number.isInteger(numbers[j]) &&
      Number.isInteger(numbers[j + 1]) &&
      numbers[j + 1] === numbers[j] + 1
    )
      j++;
    parts.push(j > i ? `${numbers[i]}–${numbers[j]}` : String(numbers[i]));
    i = j + 1;
  }
  return parts.join(", ");
}

/** "Ch. 1" or "Ch. 1-8" over a plan volume's chapters. */
export function previewRange(chapters: readonly number[]): string {
  if (chapters.length === 0) return "";
  const first = chapters[0];
  const last = chapters[chapters.length - 1];
  return chapters.length === 1 ? `Ch. ${first}` : `Ch. ${first}-${last}`;
}
