// Every chapter by volume (new ones under "Sin volumen"), the first group open: its state, a download as a
// loose chapter or again, and selections by chapter, by volume or all.
import { useState } from "react";
import { chapterState, type QueueItemView } from "../../discover/downloadRequest";
import type { ChapterGroup } from "../../discover/planModel";

interface Props {
  seriesId: string;
  groups: ChapterGroup[];
  owned: readonly number[];
  items: readonly QueueItemView[];
  canDownload: boolean;
  busy: ReadonlySet<string>;
  /** Page counts by chapter on the matched source, while the release tracker is on. */
  pages?: ReadonlyMap<number, number> | null;
  onDownload: (chapters: number[], key: string) => void;
}

export function ChaptersTab({ seriesId, groups, owned, items, canDownload, busy, pages, onDownload }: Props) {
  const [picked, setPicked] = useState<number[]>([]);
  if (groups.length === 0) return <p className="pln-dpanel-dim">No chapter list is available for this series yet.</p>;
  const all = groups.flatMap((g) => g.chapters);
  const set = (cs: number[], on: boolean) =>
    setPicked((x) => (on ? [...new Set([...x, ...cs])] : x.filter((c) => !cs.includes(c))));
  return (
    <div className="pln-dtab-body">
      <div className="pln-dvols-bar">
        <button type="button" className="pln-btn pln-btn-ghost" onClick={() => set(all, true)}>
          Select all
        </button>
        {picked.length > 0 && (
          <button
            type="button"
            className="pln-btn pln-btn-accent"
            disabled={!canDownload || busy.has("chapters")}
            onClick={() => {
              onDownload(
                [...picked].sort((a, b) => a - b),
                "chapters",
              );
              setPicked([]);
            }}
          >
            Download {picked.length}
          </button>
        )}
      </div>
      {groups.map((g, i) => {
        const every = g.chapters.every((c) => picked.includes(c));
        return (
          <details key={g.vol} className="pln-dch-group" open={i === 0}>
            <summary>
              {g.label} <span className="pln-dpanel-dim">· {g.chapters.length}</span>
              <button type="button" className="pln-linkbtn" onClick={() => set(g.chapters, !every)}>
                {every ? "None" : "Select vol."}
              </button>
            </summary>
            <ul className="pln-dch-list">
              {g.chapters.map((c) => {
                const state = owned.includes(c) ? "owned" : chapterState(items, seriesId, c);
                const have = state === "owned" || state === "downloaded";
                const key = `ch:${c}`;
                return (
                  <li key={c} className="pln-dch">
                    <label>
                      <input
                        type="checkbox"
                        checked={picked.includes(c)}
                        onChange={(e) => set([c], e.target.checked)}
                      />
                      Ch. {c}
                    </label>
                    {pages?.has(c) && <span className="pln-dpanel-dim">{`${pages.get(c)} pages`}</span>}
                    {have && <span className="pln-dc-flag">{state === "owned" ? "In library" : "Downloaded"}</span>}
                    {state === "queued" || state === "downloading" ? (
                      <span className="pln-spinner" role="status" aria-label={`Chapter ${c} ${state}`} />
                    ) : (
                      <button
                        type="button"
                        className="pln-btn pln-btn-sm"
                        disabled={!canDownload || busy.has(key)}
                        onClick={() => onDownload([c], key)}
                      >
                        {have ? `Download chapter ${c} again` : `Download chapter ${c} (loose)`}
                      </button>
                    )}
                  </li>
                );
              })}
            </ul>
          </details>
        );
      })}
    </div>
  );
}
