// The editors of an entry on a tracking site: its status, score, chapter and volume counts and dates.
import { useState } from "react";
import { dateOf, dateValue, nearestStep, scoreText, statusChange } from "../../tracking/sheet";
import {
  LIST_STATUS_LABELS,
  type EntryChange,
  type ListStatus,
  type TrackerAdapter,
  type TrackerEntry,
  type TrackerMedia,
} from "../../tracking/types";

function Count({
  label,
  value,
  max,
  onChange,
}: {
  label: string;
  value: number;
  max: number;
  onChange: (n: number) => void;
}) {
  const top = max > 0 ? max : 99999;
  // Typing is kept as a draft and saved once, when the field is left or Enter is pressed.
  const [draft, setDraft] = useState<string | null>(null);
  const set = (n: number) => {
    setDraft(null);
    const next = Math.min(top, Math.max(0, Math.floor(n) || 0));
    if (next !== value) onChange(next);
  };
  return (
    <div className="pln-trk-count">
      <span>{label}</span>
      <button
        type="button"
        className="pln-btn pln-small"
        aria-label={`Fewer ${label.toLowerCase()}`}
        onClick={() => set(value - 1)}
      >
        −
      </button>
      <input
        className="pln-input"
        type="number"
        aria-label={label}
        min={0}
        max={top}
        value={draft ?? value}
        onChange={(e) => setDraft(e.target.value)}
        onBlur={() => draft !== null && set(Number(draft))}
        onKeyDown={(e) => e.key === "Enter" && draft !== null && set(Number(draft))}
      />
      <button
        type="button"
        className="pln-btn pln-small"
        aria-label={`More ${label.toLowerCase()}`}
        onClick={() => set(value + 1)}
      >
        +
      </button>
      <span className="pln-faint">/ {max > 0 ? max : "?"}</span>
    </div>
  );
}

export function EntryEditors({
  a,
  entry,
  media,
  steps,
  save,
}: {
  a: TrackerAdapter;
  entry: TrackerEntry;
  media: TrackerMedia;
  steps: number[];
  save: (change: EntryChange) => Promise<void>;
}) {
  return (
    <div className="pln-trk-editors">
      <label>
        <span>Status</span>
        <select
          className="pln-input"
          value={entry.status}
          onChange={(e) => void save(statusChange(e.target.value as ListStatus, entry, media))}
        >
          {Object.entries(LIST_STATUS_LABELS).map(([v, l]) => (
            <option key={v} value={v}>
              {l}
            </option>
          ))}
        </select>
      </label>
      <label>
        <span>Score</span>
        <select
          className="pln-input"
          value={nearestStep(entry.score, steps)}
          onChange={(e) => void save({ score: Number(e.target.value) })}
        >
          {steps.map((s) => (
            <option key={s} value={s}>
              {scoreText(s)}
            </option>
          ))}
        </select>
      </label>
      <Count
        label="Chapters"
        value={entry.progress}
        max={media.chapters}
        onChange={(n) => void save({ progress: n })}
      />
      {a.fields?.volumes !== false && (
        <Count label="Volumes" value={entry.volumes} max={media.volumes} onChange={(n) => void save({ volumes: n })} />
      )}
      {a.fields?.dates && (
        <>
          <label>
            <span>Started</span>
            <input
              className="pln-input"
              type="date"
              value={dateValue(entry.startedAt)}
              onChange={(e) => void save({ startedAt: dateOf(e.target.value) })}
            />
          </label>
          <label>
            <span>Finished</span>
            <input
              className="pln-input"
              type="date"
              value={dateValue(entry.completedAt)}
              onChange={(e) => void save({ completedAt: dateOf(e.target.value) })}
            />
          </label>
        </>
      )}
    </div>
  );
}
