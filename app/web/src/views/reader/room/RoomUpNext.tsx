// The "Up next" tab: what the room reads after this, the ways to add to it (the host adds, others
// suggest), and the suggestions with their votes.
import { useMemo, useState } from "react";
import { byVotes, mayDrop, nextInSeries, otherSeries, suggestRefusal, type NewItem } from "../../../together/upNext";
import type { QueueItem, Suggestion } from "../../../together/records";
import "./room.css";

export interface RoomUpNextProps {
  isHost: boolean;
  you: string;
  host: string;
  series: string;
  chapter: number;
  volumes: readonly { n: number; startIndex: number }[];
  chapters: readonly { index: number; label: string }[];
  library: readonly { title: string }[];
  queue: readonly QueueItem[];
  suggestions: readonly Suggestion[];
  /** The host queues it; anyone else suggests it. */
  onAdd: (item: NewItem) => void;
  onRemove: (id: string) => void;
  onMove: (id: string, dir: -1 | 1) => void;
  onStart: (item: QueueItem) => void;
  onVote: (id: string, on: boolean) => void;
  onAccept: (id: string) => void;
  onDrop: (id: string) => void;
  /** Shows a refusal sentence. */
  notify: (text: string) => void;
}

export function RoomUpNext(p: RoomUpNextProps) {
  const [filter, setFilter] = useState("");
  const [showMore, setShowMore] = useState(false);
  const taken = useMemo(() => [...p.queue, ...p.suggestions], [p.queue, p.suggestions]);
  const { buttons, more } = nextInSeries(p.series, { chapter: p.chapter }, p.volumes, p.chapters, taken);
  const others = otherSeries(p.library, p.series, filter, taken);
  const add = (item: NewItem) => {
    const refused = p.isHost ? null : suggestRefusal(p.suggestions, p.you);
    if (refused) return p.notify(refused);
    p.onAdd(item);
  };
  const addButton = (item: NewItem) => (
    <button
      key={`${item.series}|${item.volume ?? ""}|${item.chapter ?? ""}`}
      type="button"
      className="pln-btn"
      onClick={() => add(item)}
    >
      {item.label}
    </button>
  );
  return (
    <div className="pln-room-upnext">
      {p.queue.length === 0 && <div className="pln-dim">Nothing queued yet.</div>}
      {p.queue.map((q, i) => (
        <div key={q.id} className="pln-room-upnext-row">
          <span>{q.series === p.series ? q.label : `${q.series}`}</span>
          {p.isHost && (
            <>
              <button type="button" className="pln-btn pln-btn-accent" onClick={() => p.onStart(q)}>
                Start
              </button>
              <button
                type="button"
                className="pln-btn pln-btn-ghost"
                aria-label="Move up"
                disabled={i === 0}
                onClick={() => p.onMove(q.id, -1)}
              >
                ↑
              </button>
              <button
                type="button"
                className="pln-btn pln-btn-ghost"
                aria-label="Move down"
                disabled={i === p.queue.length - 1}
                onClick={() => p.onMove(q.id, 1)}
              >
                ↓
              </button>
              <button
                type="button"
                className="pln-btn pln-btn-ghost"
                aria-label="Remove"
                onClick={() => p.onRemove(q.id)}
              >
                ×
              </button>
            </>
          )}
        </div>
      ))}
      <div className="pln-room-choice-head">{p.isHost ? "Add next" : "Suggest next"}</div>
      <div className="pln-room-upnext-buttons">
        {buttons.map(addButton)}
        {more.length > 0 && !showMore && (
          <button type="button" className="pln-btn pln-btn-ghost" onClick={() => setShowMore(true)}>
            +{more.length} more…
          </button>
        )}
        {showMore && more.map(addButton)}
      </div>
      <input
        className="pln-input"
        placeholder="Another series in your library"
        aria-label="Another series"
        value={filter}
        onChange={(e) => setFilter(e.target.value)}
      />
      <div className="pln-room-upnext-buttons">{others.map(addButton)}</div>
      {p.suggestions.length > 0 && <div className="pln-room-choice-head">Suggestions</div>}
      {byVotes(p.suggestions).map((s) => {
        const voted = s.votes.includes(p.you);
        return (
          <div key={s.id} className="pln-room-upnext-row">
            <span title={`Suggested by ${s.name}`}>
              {s.series === p.series ? s.label : s.series} · {s.name}
            </span>
            <span className="pln-room-upnext-votes">{s.votes.length}</span>
            <button
              type="button"
              className={`pln-btn pln-btn-ghost${voted ? " pln-on" : ""}`}
              aria-pressed={voted}
              onClick={() => p.onVote(s.id, !voted)}
            >
              {voted ? "Voted" : "Vote"}
            </button>
            {p.isHost && (
              <button type="button" className="pln-btn" onClick={() => p.onAccept(s.id)}>
                Add
              </button>
            )}
            {mayDrop(s, p.you, p.host) && (
              <button type="button" className="pln-btn pln-btn-ghost" onClick={() => p.onDrop(s.id)}>
                {p.isHost && s.by !== p.you ? "Dismiss" : "Withdraw"}
              </button>
            )}
          </div>
        );
      })}
    </div>
  );
}
