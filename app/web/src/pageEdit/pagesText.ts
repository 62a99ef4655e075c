// The sentences of the Pages view, the history and the cover batch that depend on numbers.
import { plural } from "../controls/format";
import type { PageEditRecord, PageEditResult } from "../api/pageEdit";

const KB = 1024;
const MB = KB * 1024;
const GB = MB * 1024;

export const pagesWord = (n: number) => `${n} ${plural(n, "page")}`;
export const filesWord = (n: number) => `${n} ${plural(n, "file")}`;

/** Gigabytes with one decimal, whole megabytes, else whole kilobytes (at least 1). */
export function sizeText(bytes: number): string {
  const b = Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  if (b >= GB) return `${(b / GB).toFixed(1)} GB`;
  if (b >= MB) return `${Math.floor(b / MB)} MB`;
  return `${Math.max(1, Math.floor(b / KB))} KB`;
}

/** "just now", whole minutes or hours ago, else the local date. */
export function ageText(created: number, now = Date.now()): string {
  const s = (now - created) / 1000;
  if (s < 60) return "just now";
  if (s < 3600) return `${Math.floor(s / 60)} min ago`;
  if (s < 86400) return `${Math.floor(s / 3600)} h ago`;
  return new Date(created).toLocaleDateString();
}

const lastPart = (path: string) => path.split(/[\\/]/).filter(Boolean).pop() ?? "";

export const entryTitle = (e: PageEditRecord) => e.title || lastPart(e.seriesPath) || "Page edit";
export const restoreTitle = (e: PageEditRecord) => `Restore “${e.title || lastPart(e.seriesPath)}”?`;

export function entryLine(e: PageEditRecord, now = Date.now()): string {
  return [
    ageText(e.created, now),
    `${e.kept} pages kept`,
    ...(e.deleted > 0 ? [`${e.deleted} deleted`] : []),
    `backup ${sizeText(e.bytes)}`,
  ].join(" · ");
}

export const savedNotice = (r: Pick<PageEditResult, "kept" | "deleted">) =>
  `${pagesWord(r.kept)} saved${r.deleted > 0 ? ` · ${r.deleted} deleted` : ""}.`;

export const coverNotice = (r: Pick<PageEditResult, "deleted">) => (r.deleted > 0 ? "Cover replaced." : "Cover added.");

export interface BatchCounts {
  added: number;
  had: number;
  notFound: number;
  failed: number;
}

export function batchSummary(c: BatchCounts): string {
  const head = c.added > 0 ? `Added ${c.added} ${plural(c.added, "cover")}` : "No covers added";
  const parts = [
    c.had > 0 ? `${c.had} already had one or can't take one` : "",
    c.notFound > 0 ? `${c.notFound} not found on MangaDex` : "",
    c.failed > 0 ? `${c.failed} failed` : "",
  ].filter(Boolean);
  return `${[head, ...parts].join(" · ")}.`;
}

export function emptiedBanner(labels: readonly string[]): string {
  return `Saving removes ${labels.join(", ")} — no pages left (they were moved or deleted). Undo brings ${
    labels.length === 1 ? "it" : "them"
  } back.`;
}

/** The label of picked units: the first picked one in list order, with how many more. */
export function pickLabel(labels: readonly string[]): string {
  return labels.length > 1 ? `${labels[0]} + ${labels.length - 1} more` : (labels[0] ?? "");
}
