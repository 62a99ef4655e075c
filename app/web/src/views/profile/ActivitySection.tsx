// "Last 30 days": a bar per day, oldest on the left, and the latest reading days with their titles.
import { dayName, last30Days } from "../../community/cardText";
import type { ActivityDay } from "../../profiles/types";

export const ACTIVITY_LIST_MAX = 6;

export function ActivitySection({ days, now = new Date() }: { days: ActivityDay[]; now?: Date }) {
  const byDay = new Map(days.map((d) => [d.date, d]));
  const shown = last30Days(now);
  const read = shown.filter((d) => (byDay.get(d)?.chapters ?? 0) > 0);
  if (read.length === 0) return <p className="pln-pf-empty">No reading in the last 30 days.</p>;
  const most = Math.max(...read.map((d) => byDay.get(d)!.chapters));
  const latest = [...read].reverse().slice(0, ACTIVITY_LIST_MAX);
  return (
    <div className="pln-pf-activity">
      <div className="pln-pf-days" role="list">
        {shown.map((d) => {
          const n = byDay.get(d)?.chapters ?? 0;
          return (
            <span
              key={d}
              role="listitem"
              className="pln-pf-day"
              title={`${dayName(d, now)} · ${n}`}
              aria-label={`${dayName(d, now)} · ${n}`}
            >
              <span style={{ height: `${n > 0 ? Math.max(8, (n / most) * 100) : 0}%` }} />
            </span>
          );
        })}
      </div>
      <div className="pln-pf-days-axis pln-dim">
        <span>30 days ago</span>
        <span>Today</span>
      </div>
      <ul className="pln-pf-day-list">
        {latest.map((d) => {
          const e = byDay.get(d)!;
          return (
            <li key={d}>
              <span className="pln-pf-day-name">{dayName(d, now)}</span>
              <span className="pln-pf-day-titles">{e.titles.length ? e.titles.join(", ") : "—"}</span>
              <span className="pln-dim">{`${e.chapters} ch`}</span>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
