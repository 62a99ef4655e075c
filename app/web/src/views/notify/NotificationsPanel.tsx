// The rail's notifications button: a badge of what is unseen, and a panel with a tab per source.
import { useCallback, useMemo, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { besideRail, useDismiss } from "../../controls/popover";
import { badgeText } from "../../controls/format";
import { JobQueueList } from "./JobQueueList";
import { useJobQueue } from "../../jobs/jobQueue";
import {
  clearActivity,
  entryDisplay,
  markSeen,
  relativeTime,
  unseenCount,
  useActivity,
  type ActivityEntry,
} from "../../notify/activity";
import "./notify.css";

/** One tab, with the count it shows; `unread` adds to the button's badge. */
interface Tab {
  id: string;
  label: string;
  count: number;
  unread: number;
  render: () => ReactNode;
}

export const NO_ACTIVITY_TEXT =
  "No activity yet. Download events (started, finished, failed) will be logged here with timestamps.";

function ActivityList({ log }: { log: ActivityEntry[] }) {
  if (log.length === 0) return <p className="pln-hint pln-notify-empty">{NO_ACTIVITY_TEXT}</p>;
  const now = Date.now();
  return (
    <>
      <ul className="pln-activity">
        {log.map((e) => {
          const d = entryDisplay(e);
          return (
            <li key={e.id} className="pln-activity-row">
              <span className={`pln-activity-dot pln-dot-${d.dot}`} aria-hidden="true" />
              <span className="pln-activity-text">
                <span className="pln-activity-title">{d.title}</span>
                <span className="pln-activity-verb">{d.verb}</span>
                {d.detail && <span className="pln-activity-detail pln-dim">{d.detail}</span>}
              </span>
              <time className="pln-activity-time pln-dim" dateTime={new Date(e.at).toISOString()}>
                {relativeTime(e.at, now)}
              </time>
            </li>
          );
        })}
      </ul>
      <button type="button" className="pln-btn pln-btn-ghost pln-activity-clear" onClick={clearActivity}>
        Clear activity
      </button>
    </>
  );
}

const BellIcon = () => (
  <svg
    width="16"
    height="16"
    viewBox="0 0 16 16"
    fill="none"
    stroke="currentColor"
    strokeWidth="1.5"
    strokeLinejoin="round"
  >
    <path d="M4 11V7a4 4 0 0 1 8 0v4l1.2 1.5H2.8z" />
    <path d="M6.5 14a1.5 1.5 0 0 0 3 0" />
  </svg>
);

/** Work another feature queues in the background (volumes translating): listed under the job queue. */
export interface BackgroundQueue {
  count: number;
  list: ReactNode;
}

/** The "Updates" tab's entries: how many, and how they are drawn (the release tracker's list). */
export interface UpdatesTab {
  count: number;
  render: () => ReactNode;
}

const NO_UPDATES: UpdatesTab = { count: 0, render: () => null };

/** The "News" tab: how many items are unread, and how they are drawn. */
export interface NewsTab {
  unread: number;
  /** How many items it lists. */
  count: number;
  render: () => ReactNode;
}

const NO_NEWS: NewsTab = { unread: 0, count: 0, render: () => null };

/** The tab the panel opens on: updates when there are any, else news when some is unread, else the first of
 *  the queue and the activity with entries, else news with read items, else the queue. */
export function firstTab(n: { updates: number; newsUnread: number; news: number; queue: number; activity: number }) {
  if (n.updates > 0) return "updates";
  if (n.newsUnread > 0) return "news";
  if (n.queue > 0) return "queue";
  if (n.activity > 0) return "activity";
  return n.news > 0 ? "news" : "queue";
}

export function NotificationsButton({
  expanded,
  background,
  updates = NO_UPDATES,
  news = NO_NEWS,
}: {
  expanded: boolean;
  background?: BackgroundQueue;
  updates?: UpdatesTab;
  news?: NewsTab;
}) {
  const jobs = useJobQueue();
  const { log, seen } = useActivity();
  const [open, setOpen] = useState(false);
  const [tab, setTab] = useState("");
  const [at, setAt] = useState({ left: 0, bottom: 0 });
  const panel = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const boxes = useMemo(() => [panel, button], []);

  const tabs: Tab[] = [
    { id: "updates", label: "Updates", count: updates.count, unread: updates.count, render: updates.render },
    { id: "news", label: "News", count: news.unread, unread: news.unread, render: news.render },
    {
      id: "queue",
      label: "Queue",
      count: jobs.length + (background?.count ?? 0),
      unread: 0,
      render: () => (
        <>
          <JobQueueList busyElsewhere={!!background?.count} />
          {background?.list}
        </>
      ),
    },
    {
      id: "activity",
      label: "Activity",
      count: log.length,
      unread: unseenCount(log, seen),
      render: () => <ActivityList log={log} />,
    },
  ];
  const badge = tabs.reduce((n, t) => n + t.unread, 0);

  const close = useCallback((_: false) => setOpen(false), []);
  useDismiss(open, boxes, close, button);

  const toggle = () => {
    if (open) return setOpen(false);
    const count = (id: string) => tabs.find((t) => t.id === id)!.count;
    setTab(
      firstTab({
        updates: count("updates"),
        newsUnread: news.unread,
        news: news.count,
        queue: count("queue"),
        activity: count("activity"),
      }),
    );
    markSeen();
    const place = besideRail(button.current);
    if (place) setAt(place);
    setOpen(true);
  };

  const current = tabs.find((t) => t.id === tab) ?? tabs[0];
  return (
    <div className="pln-notify" data-rail-extra="">
      <button
        ref={button}
        type="button"
        className="pln-rail-row pln-notify-button"
        aria-expanded={open}
        aria-haspopup="dialog"
        aria-label={expanded ? undefined : "Notifications"}
        title="Notifications"
        data-tip-side="right"
        onClick={toggle}
      >
        <span className="pln-rail-icon" aria-hidden="true">
          <BellIcon />
        </span>
        {expanded && <span className="pln-rail-label">Notifications</span>}
        {badge > 0 && <span className="pln-rail-badge">{badgeText(badge)}</span>}
      </button>
      {open &&
        createPortal(
          <div ref={panel} className="pln-notify-panel" role="dialog" aria-label="Notifications" style={at}>
            <div className="pln-notify-tabs" role="tablist">
              {tabs.map((t) => (
                <button
                  key={t.id}
                  type="button"
                  role="tab"
                  aria-selected={t.id === current.id}
                  className={`pln-notify-tab${t.id === current.id ? " pln-active" : ""}`}
                  onClick={() => setTab(t.id)}
                >
                  {t.label}
                  <span className="pln-notify-count">{t.count}</span>
                </button>
              ))}
            </div>
            <div className="pln-notify-body" role="tabpanel" aria-label={current.label}>
              {current.render()}
            </div>
          </div>,
          document.body,
        )}
    </div>
  );
}
