// Up next and suggestions: what can be queued from the current series or the library, the limit on
// waiting suggestions, and their order.
import { titleKeyOf } from "../library/titleKey";
import type { ItemProposal } from "./frames";
import type { QueueItem, Suggestion } from "./records";

/** An item before the room gives it an id. */
export type NewItem = ItemProposal;

export const UP_NEXT_BUTTONS = 6;
export const SUGGESTIONS_EACH = 3;
export const TOO_MANY_SUGGESTIONS = "You have 3 suggestions waiting. Withdraw one to suggest something else.";

const sameItem = (a: NewItem, b: NewItem): boolean =>
  titleKeyOf(a.series) === titleKeyOf(b.series) &&
  (a.volume ?? null) === (b.volume ?? null) &&
  (a.chapter ?? null) === (b.chapter ?? null);

const taken = (item: NewItem, queued: readonly NewItem[]) => queued.some((q) => sameItem(item, q));

/**
 * The volumes (when the series has them) or chapters after the current one, less those queued or
 * suggested: the first six as buttons, the rest for the "+<n> more…" list.
 */
export function nextInSeries(
  series: string,
  current: { chapter: number },
  volumes: readonly { n: number; startIndex: number }[],
  chapters: readonly { index: number; label: string }[],
  queued: readonly NewItem[],
): { buttons: NewItem[]; more: NewItem[] } {
  let after: NewItem[];
  if (volumes.length > 0) {
    const sorted = [...volumes].sort((a, b) => a.startIndex - b.startIndex);
    const here = sorted.filter((v) => v.startIndex <= current.chapter).pop();
    after = sorted
      .filter((v) => (here ? v.startIndex > here.startIndex : v.startIndex > current.chapter))
      .map((v) => ({ series, volume: v.n, label: `Vol. ${v.n}` }));
  } else {
    after = chapters
      .filter((c) => c.index > current.chapter)
      .map((c) => ({ series, chapter: c.index, label: c.label || `Chapter ${c.index + 1}` }));
  }
  const open = after.filter((i) => !taken(i, queued));
  return { buttons: open.slice(0, UP_NEXT_BUTTONS), more: open.slice(UP_NEXT_BUTTONS) };
}

/** Other library series by title: four without a filter, six with one. */
export function otherSeries(
  library: readonly { title: string }[],
  current: string,
  filter: string,
  queued: readonly NewItem[],
): NewItem[] {
  const want = titleKeyOf(filter);
  const here = titleKeyOf(current);
  const out: NewItem[] = [];
  for (const s of library) {
    const key = titleKeyOf(s.title);
    if (!key || key === here || (want && !key.includes(want))) continue;
    const item = { series: s.title, label: s.title };
    if (taken(item, queued) || out.some((o) => titleKeyOf(o.series) === key)) continue;
    out.push(item);
    if (out.length === (want ? 6 : 4)) break;
  }
  return out;
}

/** The sentence refusing a fourth waiting suggestion, or null when this reader may suggest. */
export const suggestRefusal = (suggestions: readonly Suggestion[], you: string): string | null =>
  suggestions.filter((s) => s.by === you).length >= SUGGESTIONS_EACH ? TOO_MANY_SUGGESTIONS : null;

/** Most votes first; ties keep the room's order. */
export const byVotes = (suggestions: readonly Suggestion[]): Suggestion[] =>
  suggestions
    .map((s, i) => ({ s, i }))
    .sort((a, b) => (b.s.votes?.length ?? 0) - (a.s.votes?.length ?? 0) || a.i - b.i)
    .map((x) => x.s);

/** Who may drop a suggestion: the host dismisses, the author withdraws. */
export const mayDrop = (s: Suggestion, you: string, host: string): boolean => you === host || s.by === you;

/** `startItem`: the item leaves Up next and opens in the host's reader; the room follows the host there. */
export function startItem(
  item: QueueItem,
  room: { queueRemove(id: string): unknown },
  reader: { openSeries(req: { series: string; volume?: number | null; chapter?: number | null }): boolean },
): boolean {
  room.queueRemove(item.id);
  return reader.openSeries({ series: item.series, volume: item.volume, chapter: item.chapter });
}
