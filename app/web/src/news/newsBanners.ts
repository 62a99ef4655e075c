// News items marked as banners, as entries of the strip above the views: tinted by tone, a warning shown even
// where promotions are not, and a dismissal that hides the item for good.
import { openInBrowser } from "../account/useAccount";
import type { BannerEntry } from "../updates/bannerEntries";
import type { NewsItem, NewsTone } from "./news";

export const TONE_TINTS: Readonly<Record<NewsTone, string>> = {
  info: "#4f8cff26",
  promo: "#e6892c40",
  warning: "#e0a24a38",
};

export function newsBannerEntries(items: readonly NewsItem[], hide: (id: string) => void): BannerEntry[] {
  return items.map((item) => ({
    id: `news-${item.id}`,
    lead: item.title,
    rest: item.body ? ` · ${item.body}` : undefined,
    action: item.url ? { label: item.cta || "Open", run: () => openInBrowser(item.url) } : undefined,
    urgent: item.tone === "warning",
    tint: TONE_TINTS[item.tone],
    dismiss: () => hide(item.id),
  }));
}
