// "Stats": the streak, chapters, finished series, days read this month and the favourite genres.
import { plural } from "../../controls/format";
import type { ProfileStats } from "../../profiles/types";

export function StatsSection({ stats }: { stats: ProfileStats }) {
  const streak = stats.streak ?? 0;
  const rows: [number, string][] = [
    [streak, plural(streak, "day in a row", "days in a row")],
    [stats.chapters, "chapters read"],
    [stats.completed, "series finished"],
    [stats.days_30 ?? 0, "days read this month"],
  ];
  return (
    <div className="pln-pf-stats">
      <dl className="pln-pf-stat-grid">
        {rows.map(([n, label]) => (
          <div key={label} className="pln-pf-stat">
            <dt>{n.toLocaleString("en-US")}</dt>
            <dd>{label}</dd>
          </div>
        ))}
      </dl>
      {stats.genres.length > 0 && (
        <p className="pln-pf-genres">
          Into{" "}
          {stats.genres.map((g) => (
            <span key={g} className="pln-pf-chip">
              {g}
            </span>
          ))}
        </p>
      )}
    </div>
  );
}
