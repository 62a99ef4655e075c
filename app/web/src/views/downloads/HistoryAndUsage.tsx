// The Downloads view's last two sections: the account's history by day, and the data this device used.
import { useCallback, useEffect, useState } from "react";
import { fetchHistory, keptHistory, LOGGED_EVENT, type HistoryRecord } from "../../downloads/history";
import { usageText, type QueueEntry } from "../../downloads/model";
import { usage, usageSummary, USAGE_EVENT } from "../../downloads/usage";
import { deviceIdCommand } from "../../api/account";
import { Icon } from "../../controls/Icon";
import { useWindowEvent } from "../../transport/windowEvents";

function dayTitle(t: number, now = Date.now()): string {
  const d = new Date(t);
  const start = (x: Date) => new Date(x.getFullYear(), x.getMonth(), x.getDate()).getTime();
  const days = Math.round((start(new Date(now)) - start(d)) / 86_400_000);
  if (days === 0) return "Today";
  if (days === 1) return "Yesterday";
  const sameYear = d.getFullYear() === new Date(now).getFullYear();
  return d.toLocaleDateString(undefined, {
    weekday: "short",
    month: "short",
    day: "numeric",
    ...(sameYear ? {} : { year: "numeric" }),
  });
}

export function HistorySection({ doneCount }: { doneCount: number }) {
  const [records, setRecords] = useState<HistoryRecord[]>(keptHistory);
  const [shown, setShown] = useState(8);
  const [device, setDevice] = useState("");
  const load = useCallback(() => void fetchHistory().then(setRecords), []);
  useEffect(load, [load, doneCount]);
  useEffect(() => void deviceIdCommand().then(setDevice, () => setDevice("")), []);
  useWindowEvent(LOGGED_EVENT, load);
  if (records.length === 0) return null;
  const sorted = [...records].sort((a, b) => b.at - a.at).slice(0, shown);
  const groups = new Map<string, HistoryRecord[]>();
  for (const r of sorted) groups.set(dayTitle(r.at), [...(groups.get(dayTitle(r.at)) ?? []), r]);
  const left = records.length - sorted.length;
  return (
    <section aria-label="History" className="pln-dl-history">
      <h2 className="pln-dl-section">
        History <span className="pln-faint">Synced to your account</span>
      </h2>
      {[...groups].map(([day, rows]) => (
        <div key={day}>
          <h3 className="pln-dl-day">{day}</h3>
          {rows.map((r) => (
            <div key={r.id} className="pln-dl-history-row">
              {r.cover ? (
                <img src={r.cover} alt="" />
              ) : (
                <span className="pln-dl-cover-none">
                  <Icon name="book" size={16} />
                </span>
              )}
              <span className="pln-dl-title">{r.title}</span>
              <span className="pln-faint">
                {r.raw ? "loose chapters" : `${r.volumes} ${r.volumes === 1 ? "volume" : "volumes"}`}
                {r.chapters > 0 ? ` · ${r.chapters} ch` : ""}
              </span>
              {device && r.device && r.device !== device && (
                <span className="pln-dl-tag" title="Downloaded on another device">
                  Another device
                </span>
              )}
              <span className="pln-faint">
                {new Date(r.at).toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" })}
              </span>
            </div>
          ))}
        </div>
      ))}
      <div className="pln-dl-history-more">
        {left > 0 && (
          <button type="button" className="pln-btn pln-btn-ghost" onClick={() => setShown((n) => n + 20)}>
            Show {Math.min(left, 20)} more
          </button>
        )}
        {shown > 8 && (
          <button type="button" className="pln-btn pln-btn-ghost" onClick={() => setShown(8)}>
            Show less
          </button>
        )}
        <span className="pln-faint">
          {sorted.length} of {records.length}
        </span>
      </div>
    </section>
  );
}

export function UsageSection({ entries }: { entries: QueueEntry[] }) {
  const read = useCallback(() => usageSummary(usage(entries)), [entries]);
  const [summary, setSummary] = useState(read);
  useWindowEvent(USAGE_EVENT, () => setSummary(read()));
  useEffect(() => {
    setSummary(read());
    const t = setInterval(() => setSummary(read()), 60_000);
    return () => clearInterval(t);
  }, [read]);
  if (!(summary.all > 0)) return null;
  const rows: [string, number][] = [
    ["Today", summary.today],
    ["7 days", summary.week],
    ["30 days", summary.month],
    ["12 months", summary.year],
    ["All time", summary.all],
  ];
  return (
    <section aria-label="Data used on this device" className="pln-dl-usage">
      <h2 className="pln-dl-section">Data used on this device</h2>
      <dl>
        {rows.map(([label, bytes]) => (
          <div key={label}>
            <dt>{label}</dt>
            <dd>{usageText(bytes)}</dd>
          </div>
        ))}
      </dl>
    </section>
  );
}
