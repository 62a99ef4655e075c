// The bell's "Updates" tab: series with new chapters, each with its download where a queue exists.
import type { UpdateEntry } from "../../releases/updatesList";
import { updateLine } from "../../releases/updatesList";

export const CAUGHT_UP_TEXT =
  "You're all caught up. New chapters for series in your library — or ones you follow in Discover — show here.";

interface Props {
  entries: readonly UpdateEntry[];
  download?: (entry: UpdateEntry) => Promise<void>;
}

export function UpdatesList({ entries, download }: Props) {
  if (entries.length === 0) return <p className="pln-hint pln-notify-empty">{CAUGHT_UP_TEXT}</p>;
  return (
    <ul className="pln-activity pln-updates">
      {entries.map((e) => (
        <li key={`${e.followed ? "f" : "l"}:${e.id}`} className="pln-activity-row pln-update-row">
          {e.cover ? (
            <img className="pln-update-cover" src={e.cover} alt="" loading="lazy" />
          ) : (
            <span className="pln-update-cover" aria-hidden="true" />
          )}
          <span className="pln-activity-text">
            <span className="pln-activity-title">{e.title}</span>
            <span className="pln-activity-detail pln-dim">{updateLine(e)}</span>
          </span>
          {download && (
            <button
              type="button"
              className="pln-btn pln-btn-sm"
              aria-label={`Download the new chapters of ${e.title}`}
              title={`Download the new chapters of ${e.title}`}
              onClick={() => void download(e)}
            >
              Download
            </button>
          )}
        </li>
      ))}
    </ul>
  );
}
