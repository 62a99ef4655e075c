// Where a saved word came from: series title, chapter and page, the present ones joined by " · ".
import type { VocabEntry } from "./vocab";

export const originText = (e: Pick<VocabEntry, "seriesTitle" | "chapter" | "page">) =>
  [e.seriesTitle, e.chapter, e.page !== null && e.page !== undefined ? `p. ${e.page}` : ""].filter(Boolean).join(" · ");
