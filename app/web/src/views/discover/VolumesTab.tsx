// The plan's volumes as cover tiles with their state, a selection that downloads together, and below them
// the pending volumes and new chapters with the ranges the earlier volumes suggest.
import { useState } from "react";
import { imageSrc } from "../../api/pages";
import { volumeState, type ItemState } from "../../discover/downloadRequest";
import { suggestedRanges, type Volume } from "../../discover/planModel";
import { volLabel } from "../../discover/seriesText";
import { VolumeViewer } from "./VolumeViewer";
import { RangeEditor } from "./RangeEditor";

const GROUP = 25;
const rangeText = (r: { first: number; last: number }) =>
  r.first === r.last ? String(r.first) : `${r.first}-${r.last}`;
const GROUP_PAST = 30;
/** New chapters as one range when they run on, else listed. */
const rangeOf = (chs: readonly number[]) =>
  chs.length > 1 && chs.every((c, i) => i === 0 || c === chs[i - 1] + 1)
    ? `${chs[0]}-${chs[chs.length - 1]}`
    : chs.join(", ");
const STATE_TEXT: Record<ItemState | "owned", string> = {
  owned: "In library",
  queued: "Queued",
  downloading: "Downloading",
  downloaded: "Downloaded",
  failed: "Failed",
};

interface Props {
  seriesId: string;
  plan: Volume[];
  covers: Record<string, string>;
  owned: readonly number[];
  items: Parameters<typeof volumeState>[0];
  pending: number[];
  fresh: number[];
  canDownload: boolean;
  busy: ReadonlySet<string>;
  onDownload: (volumes: number[], key: string) => void;
  onRead: (n: number) => void;
  /** Opens the volume-plan editor on the series with these chapter texts; null where it is not offered. */
  onAddRange?: ((volumes: Record<number, string>) => void) | null;
  /** Keeps a volume's chapters in the user's own plan corrections; null where the series has no id. */
  onSaveRange?: ((volume: number, chapters: number[]) => void) | null;
}

interface TileProps {
  v: Volume;
  p: Props;
  selected: boolean;
  onSelect: () => void;
  onView: () => void;
}

function Tile({ v, p, selected, onSelect, onView }: TileProps) {
  const state = p.owned.includes(v.n) ? "owned" : volumeState(p.items, p.seriesId, v.n);
  const have = state === "owned" || state === "downloaded";
  const key = `vol:${v.n}`;
  const first = v.chapters[0];
  const last = v.chapters[v.chapters.length - 1];
  return (
    <div className="pln-dvol" data-state={state ?? undefined}>
      <div className="pln-dvol-art">
        <button type="button" className="pln-dvol-view" aria-label={`View Vol. ${volLabel(v.n)}`} onClick={onView} />
        {p.covers[String(v.n)] ? (
          <img src={imageSrc(p.covers[String(v.n)])} alt="" loading="lazy" />
        ) : (
          <span aria-hidden="true">{volLabel(v.n)}</span>
        )}
        <input
          type="checkbox"
          className="pln-dvol-pick"
          aria-label={`Select Vol. ${volLabel(v.n)}`}
          checked={selected}
          onChange={onSelect}
        />
      </div>
      <span className="pln-dvol-name">VOL. {volLabel(v.n)}</span>
      {v.chapters.length > 0 && (
        <span className="pln-dvol-ch">{first === last ? `Ch. ${first}` : `Ch. ${first}-${last}`}</span>
      )}
      {state && <span className="pln-dvol-state">{STATE_TEXT[state]}</span>}
      {have ? (
        <button type="button" className="pln-btn pln-btn-sm" onClick={() => p.onRead(v.n)}>
          Read this volume
        </button>
      ) : (
        <button
          type="button"
          className="pln-btn pln-btn-sm"
          disabled={!p.canDownload || p.busy.has(key) || state === "queued" || state === "downloading"}
          onClick={() => p.onDownload([v.n], key)}
        >
          Download just this volume
        </button>
      )}
    </div>
  );
}

export function VolumesTab(p: Props) {
  const [picked, setPicked] = useState<number[]>([]);
  const [viewing, setViewing] = useState<number | null>(null);
  // The pending volume (or "fresh" for the new chapters) whose range is being written.
  const [editing, setEditing] = useState<number | "fresh" | null>(null);
  const toggle = (n: number) => setPicked((x) => (x.includes(n) ? x.filter((y) => y !== n) : [...x, n]));
  const tiles = (vols: Volume[]) => (
    <div className="pln-dvols">
      {vols.map((v) => (
        <Tile
          key={v.n}
          v={v}
          p={p}
          selected={picked.includes(v.n)}
          onSelect={() => toggle(v.n)}
          onView={() => setViewing(p.plan.indexOf(v))}
        />
      ))}
    </div>
  );
  const groups: Volume[][] = [];
  if (p.plan.length > GROUP_PAST)
    for (let i = 0; i < p.plan.length; i += GROUP) groups.push(p.plan.slice(i, i + GROUP));
  const ranges = suggestedRanges(p.plan, p.pending, p.fresh.length ? p.fresh[p.fresh.length - 1] : undefined);
  return (
    <div className="pln-dtab-body">
      {viewing !== null && (
        <VolumeViewer plan={p.plan} covers={p.covers} start={viewing} onClose={() => setViewing(null)} />
      )}
      {picked.length > 0 && (
        <div className="pln-dvols-bar">
          <button
            type="button"
            className="pln-btn pln-btn-accent"
            disabled={!p.canDownload || p.busy.has("picked")}
            onClick={() => {
              p.onDownload(
                [...picked].sort((a, b) => a - b),
                "picked",
              );
              setPicked([]);
            }}
          >
            Download {picked.length}
          </button>
          <button type="button" className="pln-btn pln-btn-ghost" onClick={() => setPicked([])}>
            Clear
          </button>
        </div>
      )}
      {groups.length > 0
        ? groups.map((g, i) => (
            <details key={g[0].n} className="pln-dvol-group" open={i === 0}>
              <summary>
                Vol. {volLabel(g[0].n)}–{volLabel(g[g.length - 1].n)}
              </summary>
              {tiles(g)}
            </details>
          ))
        : tiles(p.plan)}
      {(p.pending.length > 0 || p.fresh.length > 0) && (
        <section className="pln-dpending">
          <h3>{p.pending.length > 0 ? "New volumes with no ranges" : "New chapters"}</h3>
          <p className="pln-dpanel-dim">
            {p.pending.length === 0
              ? "Out already, not in a volume yet."
              : ranges.length > 0
                ? "Suggested ranges follow the earlier volumes. Check one and add it; it's reviewed like any fix."
                : "Know which chapters one holds? Add its range and it's reviewed like any fix."}
          </p>
          <ul>
            {p.pending.map((n) => {
              const r = ranges.find((x) => x.n === n);
              return (
                <li key={n}>
                  Vol. {volLabel(n)}
                  {r && <span className="pln-dpanel-dim"> · suggested Ch. {rangeText(r)}</span>}
                  {(p.onSaveRange || p.onAddRange) && editing !== n && (
                    <button
                      type="button"
                      className="pln-btn pln-btn-sm pln-btn-ghost"
                      aria-label={`Add the range of Vol. ${volLabel(n)}`}
                      onClick={() => (p.onSaveRange ? setEditing(n) : p.onAddRange?.(r ? { [n]: rangeText(r) } : {}))}
                    >
                      {r ? "Add this range" : "Add a range"}
                    </button>
                  )}
                  {editing === n && p.onSaveRange && (
                    <RangeEditor
                      volume={n}
                      initial={r ? rangeText(r) : ""}
                      onSave={(vol, chapters) => {
                        p.onSaveRange?.(vol, chapters);
                        setEditing(null);
                      }}
                      onSend={p.onAddRange ? (_, text) => p.onAddRange?.(text ? { [n]: text } : {}) : null}
                      onCancel={() => setEditing(null)}
                    />
                  )}
                </li>
              );
            })}
            {p.pending.length === 0 && (
              <li>
                Ch. {p.fresh.join(", ")}
                {(p.onSaveRange || p.onAddRange) && editing !== "fresh" && (
                  <button
                    type="button"
                    className="pln-btn pln-btn-sm pln-btn-ghost"
                    onClick={() => (p.onSaveRange ? setEditing("fresh") : p.onAddRange?.({}))}
                  >
                    Add them to a volume
                  </button>
                )}
                {editing === "fresh" && p.onSaveRange && (
                  <RangeEditor
                    volume={null}
                    initial={rangeOf(p.fresh)}
                    onSave={(vol, chapters) => {
                      p.onSaveRange?.(vol, chapters);
                      setEditing(null);
                    }}
                    onSend={p.onAddRange ? () => p.onAddRange?.({}) : null}
                    onCancel={() => setEditing(null)}
                  />
                )}
              </li>
            )}
          </ul>
        </section>
      )}
    </div>
  );
}
