// Share's history: every send and receipt by day, filtered by direction; an entry opens to its items, its
// error and the folder it was saved in.
import { useState } from "react";
import { openFolder } from "../../api/shell";
import { useFrame } from "../../frameState/context";
import { clearHistory, removeHistoryEntry, type HistoryEntry } from "../../share/history";
import { itemSummary, seriesSummary, sizeText, statusLabel } from "../../share/texts";
import { CoverStack, type CoverLookup } from "./Covers";
import { ItemList } from "./ItemList";

type Filter = "all" | "received" | "sent";
const FILTERS: [Filter, string][] = [
  ["all", "All"],
  ["received", "Received"],
  ["sent", "Sent"],
];
const EMPTY: Record<Filter, string> = {
  all: "What you send and receive with Pagelin Share will be listed here.",
  received: "Nothing received yet.",
  sent: "Nothing sent yet.",
};

/** "Today", "Yesterday", or the weekday, day and month (with the year when it is not this one). */
export function dayLabel(at: number, now = Date.now()): string {
  const day = new Date(at);
  const today = new Date(now);
  const start = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
  const days = Math.round((start(today) - start(day)) / 86_400_000);
  if (days === 0) return "Today";
  if (days === 1) return "Yesterday";
  return day.toLocaleDateString(undefined, {
    weekday: "long",
    day: "numeric",
    month: "long",
    ...(day.getFullYear() !== today.getFullYear() ? { year: "numeric" } : {}),
  });
}

const endWord = (e: HistoryEntry) =>
  e.status === "done" ? (e.dir === "sent" ? "Sent" : "Received") : statusLabel(e.status);

function Entry({
  e,
  open,
  onToggle,
  covers,
}: {
  e: HistoryEntry;
  open: boolean;
  onToggle: () => void;
  covers: CoverLookup;
}) {
  const device = e.device.name || "a device";
  const extra = [
    seriesSummary(e.items),
    ...(sizeText(e.total) ? [sizeText(e.total)] : []),
    ...(e.dir === "received" && e.status === "done" && (e.skipped ?? 0) > 0
      ? [`${e.skipped} already in your library`]
      : []),
  ].join(" · ");
  return (
    <li className={`pln-share-entry${open ? " pln-open" : ""}`}>
      <button type="button" className="pln-share-entry-head" aria-expanded={open} onClick={onToggle}>
        <span className="pln-share-entry-covers">
          <CoverStack series={e.items.map((i) => i.series)} covers={covers} max={3} more={false} />
          <span className="pln-share-arrow" aria-hidden="true">
            {e.dir === "sent" ? "↑" : "↓"}
          </span>
        </span>
        <span className="pln-share-entry-lines">
          <span>
            {itemSummary(e.items)} {e.dir === "sent" ? "to" : "from"} {device}
          </span>
          <span className="pln-dim pln-small">{extra}</span>
        </span>
        <span className="pln-share-entry-end">
          <span className="pln-share-status">{endWord(e)}</span>
          <span className="pln-dim pln-small">
            {new Date(e.at).toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" })}
          </span>
        </span>
      </button>
      {open && (
        <div className="pln-share-entry-detail">
          {e.error && <p className="pln-share-warning">{e.error}</p>}
          <ItemList items={e.items} />
          <div className="pln-share-entry-actions">
            {e.folders.length > 0 && (
              <button type="button" className="pln-btn pln-share-sm" onClick={() => void openFolder(e.folders[0])}>
                Show in folder
              </button>
            )}
            <button type="button" className="pln-link" onClick={() => removeHistoryEntry(e.id)}>
              Remove from history
            </button>
          </div>
        </div>
      )}
    </li>
  );
}

export function HistoryPage({
  entries,
  covers,
  back,
}: {
  entries: HistoryEntry[];
  covers: CoverLookup;
  back: () => void;
}) {
  const { askConfirm } = useFrame();
  const [filter, setFilter] = useState<Filter>("all");
  const [open, setOpen] = useState<string | null>(null);
  const shown = entries.filter((e) => filter === "all" || e.dir === filter);
  const days: [string, HistoryEntry[]][] = [];
  for (const e of shown) {
    const label = dayLabel(e.at);
    if (days.length === 0 || days[days.length - 1][0] !== label) days.push([label, []]);
    days[days.length - 1][1].push(e);
  }
  const clear = async () => {
    const ok = await askConfirm({
      title: "Clear Share history?",
      body: "This only forgets the list. Nothing you sent or received is deleted.",
      okLabel: "Clear history",
      cancelLabel: "Keep",
    });
    if (ok === true) clearHistory();
  };
  return (
    <div className="pln-share-history">
      <button type="button" className="pln-link" onClick={back}>
        ‹ Back to Share
      </button>
      <h1 className="pln-view-title">History</h1>
      <p className="pln-hint">Everything you've sent and received with Pagelin Share.</p>
      <div className="pln-share-filters">
        {FILTERS.map(([f, label]) => (
          <button
            key={f}
            type="button"
            className={`pln-btn pln-share-sm${filter === f ? " pln-on" : ""}`}
            aria-pressed={filter === f}
            onClick={() => setFilter(f)}
          >
            {label} <span className="pln-dim">{entries.filter((e) => f === "all" || e.dir === f).length}</span>
          </button>
        ))}
        {entries.length > 0 && (
          <button type="button" className="pln-link" onClick={() => void clear()}>
            Clear history
          </button>
        )}
      </div>
      {shown.length === 0 ? (
        <p className="pln-dim pln-share-note">{EMPTY[filter]}</p>
      ) : (
        days.map(([label, list]) => (
          <section key={label} className="pln-share-day">
            <h2>{label}</h2>
            <ul>
              {list.map((e) => (
                <Entry
                  key={e.id}
                  e={e}
                  covers={covers}
                  open={open === e.id}
                  onToggle={() => setOpen((o) => (o === e.id ? null : e.id))}
                />
              ))}
            </ul>
          </section>
        ))
      )}
    </div>
  );
}
