// The title of a page edit opened from the series view's cards.

/** "{series} · VOL.3" for one card, "{series} · 3 volumes" (or chapters) for several. */
export function seriesEditTitle(seriesTitle: string, numbers: readonly string[], chapterCards: boolean): string {
  const what =
    numbers.length === 1
      ? `${chapterCards ? "CH" : "VOL"}.${numbers[0]}`
      : `${numbers.length} ${chapterCards ? "chapters" : "volumes"}`;
  return `${seriesTitle} · ${what}`;
}
