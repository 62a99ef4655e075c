// The bell's "News" tab: the team's announcements, every one listed marked read while it shows. The dots keep
// what was unread when the tab opened, so the user still sees which items are new.
import { useEffect, useState } from "react";
import { openInBrowser } from "../../account/useAccount";
import type { ShownNews } from "../../news/news";

export const NO_NEWS_TEXT = "No news right now. Announcements from the Pagelin team show up here.";

/** The date in the user's own format; empty when it does not read as one. */
export function localDate(date: string | undefined): string {
  const t = date ? Date.parse(date) : NaN;
  return Number.isFinite(t) ? new Date(t).toLocaleDateString() : "";
}

interface Props {
  items: readonly ShownNews[];
  markRead: (ids: readonly string[]) => void;
}

export function NewsList({ items, markRead }: Props) {
  const [unreadAtOpen] = useState(() => new Set(items.filter((i) => i.unread).map((i) => i.id)));
  const ids = items.map((i) => i.id).join("\n");
  useEffect(() => {
    if (ids) markRead(ids.split("\n"));
  }, [ids, markRead]);

  if (items.length === 0) return <p className="pln-hint pln-notify-empty">{NO_NEWS_TEXT}</p>;
  return (
    <ul className="pln-activity pln-news">
      {items.map((item) => {
        const fresh = item.unread || unreadAtOpen.has(item.id);
        const date = localDate(item.date);
        return (
          <li key={item.id} className="pln-activity-row pln-news-row">
            <span
              className={`pln-activity-dot${fresh ? "" : " pln-dot-faint"}`}
              role="img"
              aria-label={fresh ? "Unread" : "Read"}
            />
            <span className="pln-activity-text">
              <span className="pln-activity-title">{item.title}</span>
              {item.body && <span className="pln-news-body">{item.body}</span>}
              {date && <span className="pln-activity-time pln-dim">{date}</span>}
              {item.url && (
                <button
                  type="button"
                  className="pln-btn pln-btn-sm pln-news-link"
                  onClick={() => openInBrowser(item.url)}
                >
                  {`${item.cta || "Open"} ↗`}
                </button>
              )}
            </span>
          </li>
        );
      })}
    </ul>
  );
}
