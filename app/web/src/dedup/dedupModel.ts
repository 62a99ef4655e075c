// The Duplicates view's rules, apart from React: page keys, selection, the confirmation and summary
// texts, the thread count and the pane widths.
import type { DuplicateDeletion, DuplicateGroup, DuplicatePage, PageSel } from "../api/dedup";
import { plural } from "../controls/format";

export const pageKey = (p: DuplicatePage): string => `${p.chapter_path}\u0000${p.entry}`;

export function sensitivityName(n: number): string {
  if (n <= 3) return "strict";
  if (n <= 6) return "balanced";
  return "loose";
}

/** The scan-type button's text; empty when neither kind is on. */
export function scanTypeText(exact: boolean, similar: boolean, threshold: number): string {
  const parts: string[] = [];
  if (exact) parts.push("Exact");
  if (similar) parts.push(`Similar · ${sensitivityName(threshold)}`);
  return parts.join(" + ");
}

const deletableKeys = (pages: DuplicatePage[]) => pages.filter((p) => p.deletable).map(pageKey);

/** A group's deletable pages but its first. */
export const groupCopies = (g: DuplicateGroup): string[] => deletableKeys(g.pages.slice(1));
export const groupAll = (g: DuplicateGroup): string[] => deletableKeys(g.pages);

export const allCopies = (groups: DuplicateGroup[]): Set<string> => new Set(groups.flatMap(groupCopies));
export const everyPage = (groups: DuplicateGroup[]): Set<string> => new Set(groups.flatMap(groupAll));

export function toggled(selection: ReadonlySet<string>, page: DuplicatePage): Set<string> {
  const next = new Set(selection);
  if (!page.deletable) return next;
  const key = pageKey(page);
  if (next.has(key)) next.delete(key);
  else next.add(key);
  return next;
}

export function withAdded(selection: ReadonlySet<string>, keys: string[]): Set<string> {
  const next = new Set(selection);
  for (const k of keys) next.add(k);
  return next;
}

/** The chosen pages group by group in page order, and how many groups lose every page. */
export function gatherSelections(
  groups: DuplicateGroup[],
  selection: ReadonlySet<string>,
): { pages: PageSel[]; keys: string[]; emptied: number } {
  const pages: PageSel[] = [];
  const keys: string[] = [];
  let emptied = 0;
  for (const g of groups) {
    let chosen = 0;
    for (const p of g.pages) {
      if (!selection.has(pageKey(p))) continue;
      chosen++;
      keys.push(pageKey(p));
      pages.push({ chapterPath: p.chapter_path, entry: p.entry, inArchive: p.in_archive });
    }
    if (chosen > 0 && chosen === g.pages.length) emptied++;
  }
  return { pages, keys, emptied };
}

/** The removing button's text: loose files go to the Trash, pages inside a CBZ are rewritten out of it. */
export function removeLabel(pages: readonly PageSel[]): string {
  return pages.every((p) => !p.inArchive) ? "Move to Trash" : "Remove pages";
}

export const CONFIRM_BODY =
  "These pages are removed — loose files go to the Trash, and pages inside a CBZ are dropped by rewriting the archive, which the page editor's history can restore.";

export function confirmBody(emptied: number): string {
  return emptied > 0 ? `${CONFIRM_BODY} ${emptied} ${plural(emptied, "group")} will have no copy left.` : CONFIRM_BODY;
}

export function deletionSummary(r: DuplicateDeletion): string {
  let text = `Deleted ${r.deleted} ${plural(r.deleted, "page")}`;
  if (r.repacked_archives > 0) text += ` · ${r.repacked_archives} ${plural(r.repacked_archives, "archive")} rewritten`;
  return text + ".";
}

/** The groups without the pages sent for deletion; groups left with fewer than two pages go. */
export function pruneGroups(groups: DuplicateGroup[], sent: ReadonlySet<string>): DuplicateGroup[] {
  return groups
    .map((g) => ({ ...g, pages: g.pages.filter((p) => !sent.has(pageKey(p))) }))
    .filter((g) => g.pages.length >= 2);
}

/** The extra copies across the groups: each group keeps one page, the rest are copies of it. */
export const copiesCount = (groups: DuplicateGroup[]): number =>
  groups.reduce((n, g) => n + Math.max(0, g.pages.length - 1), 0);

/** The CPU slider's limits for `cores` logical processors. */
export function coreLimits(cores: number): { max: number; recommended: number } {
  return { max: Math.max(1, cores - 1), recommended: Math.max(1, Math.floor(cores / 2)) };
}

export const LEFT = { key: "pagelin.dedup.leftW", initial: 236, min: 190, max: 460 } as const;
export const RIGHT = { key: "pagelin.dedup.rightW", initial: 360, min: 280, max: 900 } as const;
export const THREADS_KEY = "pagelin.dedup.threads";
const MIDDLE_MIN = 480;
const RESIZERS = 24;
const DOCK_MIN = 260;
export const FLOAT_MAX = 340;

/** Where the preview goes in a container `width` wide (null before it is measured). */
export function previewLayout(width: number | null, left: number, right: number): { docked: boolean; width: number } {
  if (width === null) return { docked: true, width: right };
  const room = width - left - RESIZERS - MIDDLE_MIN;
  if (room < DOCK_MIN) return { docked: false, width: FLOAT_MAX };
  return { docked: true, width: Math.min(Math.max(right, DOCK_MIN), Math.max(DOCK_MIN, room)) };
}

export const clamp = (v: number, min: number, max: number): number => Math.min(max, Math.max(min, v));

/**
 * A resizer's key: the new width, or null for keys it does not handle. `grows` is the arrow that widens
 * the pane ("ArrowRight" for the series list, "ArrowLeft" for the preview).
 */
export function resizeByKey(
  key: string,
  shift: boolean,
  width: number,
  limits: { min: number; max: number },
  grows: "ArrowRight" | "ArrowLeft",
): number | null {
  const step = shift ? 64 : 16;
  if (key === "Home") return limits.min;
  if (key === "End") return limits.max;
  if (key !== "ArrowLeft" && key !== "ArrowRight") return null;
  return clamp(width + (key === grows ? step : -step), limits.min, limits.max);
}
