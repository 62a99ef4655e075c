// The banner strip's entries and which of them show.
import { bannerSnoozeKey } from "../store/keys";
import { DISCORD_INVITE, SUBREDDIT, openAddress } from "./community";
import type { UpdateInfo } from "./updates";

export interface BannerEntry {
  id: string;
  /** Drawn in bold. */
  lead: string;
  rest?: string;
  action?: { label: string; run: () => void };
  /** Shown even where promotions are not (the update entry and urgent news). */
  urgent?: boolean;
  tint?: string;
  /** What the strip's dismiss does to it; without one it is snoozed. */
  dismiss?: () => void;
}

export const SNOOZE_MS = 86_400_000;
export const ROTATE_MS = 7000;

export function snoozedUntil(id: string): number {
  try {
    const v = Number(window.sessionStorage.getItem(bannerSnoozeKey(id)));
    return Number.isFinite(v) ? v : 0;
  } catch {
    return 0;
  }
}

export function snooze(id: string, now = Date.now()): void {
  try {
    window.sessionStorage.setItem(bannerSnoozeKey(id), String(now + SNOOZE_MS));
  } catch {
    /* storage unavailable: the entry stays */
  }
}

/** Every entry this run could show: the update first, then the news banners, then the community entries this
 *  build has. */
export function bannerEntries(
  pending: UpdateInfo | null,
  openUpdate: () => void,
  news: readonly BannerEntry[] = [],
): BannerEntry[] {
  const out: BannerEntry[] = [];
  if (pending)
    out.push({
      id: "update",
      lead: `Update ready — Pagelin ${pending.version}`,
      rest: " · we're in beta and fixing things constantly · install to get the latest",
      action: { label: "Install", run: openUpdate },
      urgent: true,
      tint: "#4f8cff26",
    });
  out.push(...news);
  if (DISCORD_INVITE)
    out.push({
      id: "discord",
      lead: "Join our Discord",
      rest: " · be first to hear about new updates and features",
      action: { label: "Join", run: () => openAddress(DISCORD_INVITE) },
    });
  if (SUBREDDIT)
    out.push({
      id: "subreddit",
      lead: "Join our subreddit",
      rest: " · share feedback, requests, and see what's new",
      action: { label: "Join", run: () => openAddress(SUBREDDIT) },
    });
  return out;
}

/** Dismisses what the strip shows: each entry its own way, else snoozed. */
export function dismissEntries(entries: readonly BannerEntry[]): void {
  for (const e of entries) {
    if (e.dismiss) e.dismiss();
    else snooze(e.id);
  }
}

/** What the strip shows now: not snoozed, and only urgent entries where promotions are off. */
export function visibleEntries(entries: BannerEntry[], promotions: boolean, now = Date.now()): BannerEntry[] {
  return entries.filter((e) => (promotions || e.urgent) && snoozedUntil(e.id) <= now);
}
