// One download in the Downloads view: cover, status, what it holds, its progress while it runs, its buttons
// and the notes about loose chapters, missing covers and skipped pages.
import { useState, useSyncExternalStore } from "react";
import { Icon } from "../../controls/Icon";
import { cardVolumesLabel, entryNotes, sizeText, speedText, type QueueEntry, type Status } from "../../downloads/model";
import type { DownloadQueue } from "../../downloads/queue";

const PILL: Record<Status, string> = {
  active: "Downloading",
  queued: "Queued",
  paused: "Paused",
  done: "Done",
  error: "Failed",
  cancelled: "Cancelled",
};

const FINISHED_WORD: Partial<Record<Status, string>> = { done: "Downloaded", error: "Failed", cancelled: "Cancelled" };

const when = (t: number) => {
  const d = new Date(t);
  const day = d.toLocaleDateString(undefined, { month: "short", day: "numeric" });
  const time = d.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });
  return `${day} · ${time}`;
};

export interface EntryActions {
  openSeries?: (e: QueueEntry) => void;
  read?: (e: QueueEntry) => void;
  openFolder?: (e: QueueEntry) => void;
  folderOf: (e: QueueEntry) => string;
  remove: (e: QueueEntry) => void;
  deleteFiles?: (e: QueueEntry) => void;
}

function Cover({ url, title }: { url: string; title: string }) {
  const [state, setState] = useState<"loading" | "ok" | "failed">(url ? "loading" : "failed");
  if (!url || state === "failed")
    return (
      <span className="pln-dl-cover pln-dl-cover-none" aria-hidden="true">
        <Icon name="book" size={22} />
      </span>
    );
  return (
    <span className="pln-dl-cover">
      {state === "loading" && <span className="pln-spinner" aria-hidden="true" />}
      <img src={url} alt={title} onLoad={() => setState("ok")} onError={() => setState("failed")} />
    </span>
  );
}

function ProgressLine({ e, q }: { e: QueueEntry; q: DownloadQueue }) {
  useSyncExternalStore(q.progress.subscribe, q.progress.snapshot);
  const p = q.progress.get(e.id);
  if (e.status === "paused" && !p) return null;
  const label =
    e.status === "paused"
      ? "Paused · resume to continue"
      : p
        ? `${p.phase === "organize" ? "Packing volumes · " : ""}${p.label}`
        : "Starting…";
  const percent = p && p.total > 0 ? Math.round((p.done * 100) / p.total) : 0;
  const speed = e.status === "active" && p ? speedText(p.bytes_per_sec) : "";
  return (
    <div className="pln-dl-progress">
      <div className="pln-dl-progress-line">
        <span className="pln-dl-progress-label">{label}</span>
        {speed && <span className="pln-dl-speed">{speed}</span>}
        <span className="pln-dl-percent">{percent}%</span>
      </div>
      <div className="pln-dl-bar" role="progressbar" aria-valuenow={percent} aria-label={`${e.title} progress`}>
        <span style={{ width: `${percent}%` }} />
      </div>
    </div>
  );
}

function Notes({ e, coverShared }: { e: QueueEntry; coverShared: boolean }) {
  const notes = entryNotes(e, coverShared);
  return notes.length ? (
    <div className="pln-dl-notes">
      {notes.map((n) => (
        <p key={n} className={e.status === "error" && n === e.error ? "pln-dl-error" : undefined}>
          {n}
        </p>
      ))}
    </div>
  ) : null;
}

export function EntryCard({
  e,
  q,
  startsIn,
  actions,
  selecting,
  selected,
  onSelect,
  coverShared = false,
}: {
  e: QueueEntry;
  q: DownloadQueue;
  startsIn: number | null;
  actions: EntryActions;
  selecting: boolean;
  selected: boolean;
  onSelect: (on: boolean) => void;
  /** The view says once that covers are missing, so the card doesn't. */
  coverShared?: boolean;
}) {
  const label = cardVolumesLabel(e);
  const matched = e.matchTitle && e.matchTitle !== e.title ? ` · matched “${e.matchTitle}”` : "";
  const finished = FINISHED_WORD[e.status];
  const done = e.status === "done";
  const folder = actions.folderOf(e);
  const partial = e.status === "cancelled" && (e.result?.partial_paths?.length ?? 0) > 0;
  const openable = done && actions.openSeries;
  return (
    <article className={`pln-dl-card pln-dl-${e.status}`} aria-label={e.title}>
      {selecting && done && (
        <input
          type="checkbox"
          aria-label={`Select ${e.title}`}
          checked={selected}
          onChange={(ev) => onSelect(ev.target.checked)}
        />
      )}
      <button
        type="button"
        className="pln-dl-cover-button"
        disabled={!openable}
        title={openable ? `Open ${e.title} in your library` : undefined}
        onClick={() => actions.openSeries?.(e)}
      >
        <Cover url={e.cover} title={e.title} />
        {openable && actions.read && (
          <span
            className="pln-dl-play"
            role="button"
            title={`Read ${e.title} now`}
            onClick={(ev) => {
              ev.stopPropagation();
              actions.read?.(e);
            }}
          >
            ▶
          </span>
        )}
      </button>
      <div className="pln-dl-body">
        <div className="pln-dl-head">
          <span className="pln-dl-title">{e.title}</span>
          <span className={`pln-dl-pill pln-dl-pill-${e.status}`}>
            {startsIn !== null ? `Starts in ${startsIn}s` : PILL[e.status]}
          </span>
        </div>
        <div className="pln-dl-sub">
          {label ? `${label} · ` : ""}
          {(e.format || "cbz").toUpperCase()}
          {matched}
        </div>
        {finished && e.finishedAt > 0 && (
          <div className="pln-dl-sub">
            {finished} {when(e.finishedAt)}
            {done && e.bytes ? ` · ${sizeText(e.bytes)}` : ""}
          </div>
        )}
        {(e.status === "active" || e.status === "paused") && <ProgressLine e={e} q={q} />}
        <div className="pln-dl-buttons">
          {e.status === "active" && (
            <>
              <button type="button" className="pln-btn" onClick={() => q.pause(e.id)}>
                Pause
              </button>
              <button type="button" className="pln-btn" onClick={() => q.cancelActive()}>
                Cancel
              </button>
            </>
          )}
          {e.status === "paused" && (
            <button type="button" className="pln-btn" onClick={() => q.resume(e.id)}>
              Resume
            </button>
          )}
          {e.status !== "queued" && folder && actions.openFolder && (
            <button
              type="button"
              className="pln-btn pln-btn-ghost"
              title="Open the series folder on disk"
              onClick={() => actions.openFolder?.(e)}
            >
              Open folder
            </button>
          )}
          {actions.deleteFiles && (done || partial) && (
            <button
              type="button"
              className="pln-btn pln-btn-ghost"
              title={partial ? "Delete the partially downloaded files" : "Delete downloaded files"}
              aria-label={partial ? "Delete the partially downloaded files" : "Delete downloaded files"}
              onClick={() => actions.deleteFiles?.(e)}
            >
              <Icon name="trash" />
            </button>
          )}
          {(e.status === "error" || e.status === "cancelled") && (
            <button type="button" className="pln-btn" onClick={() => q.retry(e.id)}>
              Retry
            </button>
          )}
          {e.status !== "active" && (
            <button
              type="button"
              className="pln-btn pln-btn-ghost"
              title="Remove"
              aria-label="Remove"
              onClick={() => actions.remove(e)}
            >
              ×
            </button>
          )}
        </div>
        <Notes e={e} coverShared={coverShared} />
      </div>
    </article>
  );
}
