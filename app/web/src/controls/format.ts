// Formatters shared by every view.
const KB = 1024;
const MB = KB * 1024;
const GB = MB * 1024;

export function formatBytes(n: unknown): string {
  if (typeof n !== "number" || !(n > 0) || !Number.isFinite(n)) return "";
  if (n >= GB) return `${(n / GB).toFixed(1)} GB`;
  if (n >= MB) return `${(n / MB).toFixed(1)} MB`;
  return `${Math.round(n / KB)} KB`;
}

const SIZE_UNITS = ["B", "KB", "MB", "GB"];

/** Exact sizes: "0 B" for nothing, whole bytes below 1 KB, else one decimal in the largest unit not above the
 *  value (1536 → "1.5 KB"). */
export function formatSize(n: unknown): string {
  const v = typeof n === "number" && Number.isFinite(n) && n > 0 ? n : 0;
  if (v === 0) return "0 B";
  let unit = 0;
  while (unit < SIZE_UNITS.length - 1 && v >= KB ** (unit + 1)) unit++;
  return unit === 0 ? `${Math.round(v)} B` : `${(v / KB ** unit).toFixed(1)} ${SIZE_UNITS[unit]}`;
}

/** What a conversion saved, "−<bytes> (−<percent>%)" with minus signs; empty unless the output is smaller. */
export function formatSaving(input: number, output: number): string {
  if (!(input > 0) || !(output < input)) return "";
  const saved = input - Math.max(0, output);
  return `\u2212${formatSize(saved)} (\u2212${Math.round((saved / input) * 100)}%)`;
}

const two = (n: number) => String(n).padStart(2, "0");

export function formatDuration(ms: number): string {
  const s = Math.max(0, Math.round((Number.isFinite(ms) ? ms : 0) / 1000));
  if (s < 1) return "<1s";
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const r = s % 60;
  if (h > 0) return `${h}h ${two(m)}m`;
  if (m > 0) return `${m}m ${two(r)}s`;
  return `${r}s`;
}

const pluralRules = new Intl.PluralRules("en");

export function plural(count: unknown, singular: string, pluralForm: string = singular + "s"): string {
  const n = typeof count === "number" && !Number.isNaN(count) ? count : 0;
  return pluralRules.select(n) === "one" ? singular : pluralForm;
}

/** "1 chapter", "3 chapters": a count with its noun agreeing. */
export const counted = (count: number, singular: string, pluralForm?: string) =>
  `${count} ${plural(count, singular, pluralForm)}`;

const collator = new Intl.Collator();

export function compareTitles(a: unknown, b: unknown): number {
  return collator.compare(a == null ? "" : String(a), b == null ? "" : String(b));
}

/** The badge text: the count, "9+" above 9, nothing at 0. */
export const badgeText = (n: number) => (n > 9 ? "9+" : n > 0 ? String(n) : "");
