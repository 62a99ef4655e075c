// The card at the end of what was downloaded: whether it shows at a page, which volume it offers, how far
// that volume's download has come, and the texts it reads.
import type { VolumeCompleteness } from "../api/organize";
import { liveVolumeEntry } from "../downloads/actions";
import type { PlanEntry, QueueEntry } from "../downloads/model";

export type EndCardState = "idle" | "queued" | "downloading" | "done";

/** The volume the card offers at the end of the last chapter. */
export interface EndOffer {
  volume: number;
  volumeLabel: string;
  /** The reader is inside that volume: some of its planned chapters are already here. */
  incomplete: boolean;
  /** Its planned chapter numbers above the current chapter, ascending. */
  missingChapters: number[];
}

export interface EndCard extends EndOffer {
  seriesTitle: string;
  state: EndCardState;
}

/** The page as the rule reads it. */
export interface EndPage {
  chapter_index: number;
  page_index: number;
  total_pages: number;
  total_chapters: number;
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** A plan's rows that can be trusted: a volume number and chapter numbers that are all finite; anything else is
 *  read as no plan, so a malformed one offers nothing rather than a wrong volume. */
function cleanPlan(plan: unknown): PlanEntry[] | null {
  if (!Array.isArray(plan)) return null;
  const rows: PlanEntry[] = [];
  for (const v of plan as Partial<PlanEntry>[]) {
    if (!finite(v?.n) || !Array.isArray(v.chapters) || !v.chapters.every(finite)) return null;
    if (v.chapters.length > 0) rows.push({ n: v.n, chapters: [...v.chapters].sort((a, b) => a - b) });
  }
  return rows.sort((a, b) => a.n - b.n);
}

/** Whether the page (or the spread it starts) is the last of the last chapter. */
export const atLastPage = (page: EndPage, double: boolean): boolean =>
  page.total_pages > 0 &&
  page.chapter_index + 1 >= page.total_chapters &&
  page.page_index + (double ? 2 : 1) >= page.total_pages;

/** The offer at a page: at the last page (or spread) of the last chapter, the first planned volume the series
 *  folder lacks chapters of, as its completeness against the plan says (a gap before the volume just read
 *  included); null elsewhere, while the completeness is not known, or when every planned volume is here. */
export function endOffer(
  page: EndPage | null,
  double: boolean,
  plan: unknown,
  completeness: readonly VolumeCompleteness[] | null,
): EndOffer | null {
  if (!page || !atLastPage(page, double) || !completeness) return null;
  for (const v of cleanPlan(plan) ?? []) {
    const got = completeness.find((c) => c.n === v.n);
    if (!got || !Array.isArray(got.missing) || got.missing.length === 0) continue;
    const incomplete = got.present > 0;
    return {
      volume: v.n,
      volumeLabel: `Vol. ${v.n}`,
      incomplete,
      missingChapters: incomplete ? [...got.missing].sort((a, b) => a - b) : v.chapters,
    };
  }
  return null;
}

/** How far the offered volume has come: the download this card queued, else any live one of the series
 *  that covers the volume. A failed or cancelled download of its own reads as not started. */
export function endCardState(items: readonly QueueEntry[], title: string, n: number, own: string): EndCardState {
  const mine = own ? items.find((e) => e.id === own) : undefined;
  const e = mine && mine.status !== "error" && mine.status !== "cancelled" ? mine : liveVolumeEntry(items, title, n);
  if (!e) return "idle";
  if (e.status === "done") return "done";
  return e.status === "active" ? "downloading" : "queued";
}

export interface EndCardTexts {
  icon: string;
  heading: string;
  title: string;
  /** "Missing chapters (n)" and the chapter line, when the volume is incomplete. */
  missing: string;
  chapters: string;
  action: string;
}

const SHOWN_CHAPTERS = 10;

export function endCardTexts(c: EndCard): EndCardTexts {
  const count = c.missingChapters.length;
  const more = count > SHOWN_CHAPTERS ? ` +${count - SHOWN_CHAPTERS} more` : "";
  const action =
    c.state === "idle"
      ? c.incomplete
        ? "Download missing chapters"
        : "Download the next volume"
      : c.state === "queued"
        ? "Queued…"
        : c.state === "downloading"
          ? `Downloading ${c.incomplete ? "missing chapters" : c.volumeLabel}…`
          : "Continue reading →";
  return {
    icon: c.incomplete ? "🧩" : "📖",
    heading: c.incomplete ? "This volume is incomplete" : "End of what you downloaded",
    title:
      c.state === "done"
        ? `${c.volumeLabel} is ready`
        : c.incomplete
          ? `${c.volumeLabel} is missing chapters`
          : `Next up: ${c.volumeLabel}`,
    missing: c.incomplete ? `Missing ${count === 1 ? "chapter" : "chapters"} (${count})` : "",
    chapters: c.incomplete ? `Ch. ${c.missingChapters.slice(0, SHOWN_CHAPTERS).join(", ")}${more}` : "",
    action,
  };
}
