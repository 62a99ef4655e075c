// "1 · What to send": the library's series with search, sort and the "Selected" filter; a series is ticked
// whole or opened to pick single volumes and chapters.
import { useEffect, useRef, type ReactNode } from "react";
import type { SendItem } from "../../api/share";
import { DropdownSelect } from "../../controls/DropdownSelect";
import { counted } from "../../controls/format";
import {
  DIRECTIONS,
  SORT_KEYS,
  SORT_NAMES,
  defaultPick,
  picksOf,
  type PickerSeries,
  type SortKey,
} from "../../share/picker";
import type { Picked } from "../../share/selection";
import { itemSummary, sizeText, totalSize } from "../../share/texts";
import { SeriesCover, type CoverLookup } from "./Covers";

export type SeriesItems = ReadonlyMap<string, SendItem[] | "loading">;

export interface PickerProps {
  rows: PickerSeries[];
  items: SeriesItems;
  picked: Picked;
  expanded: string | null;
  search: string;
  sort: { key: SortKey; reversed: boolean };
  onlySelected: boolean;
  selectedSeries: number;
  covers: CoverLookup;
  onSearch: (text: string) => void;
  onSort: (key: SortKey) => void;
  onFlip: () => void;
  onOnlySelected: (on: boolean) => void;
  onTick: (s: PickerSeries) => void;
  onExpand: (s: PickerSeries) => void;
  onPick: (items: SendItem[], on: boolean) => void;
}

function Tick({
  checked,
  mixed = false,
  label,
  onChange,
  children,
}: {
  checked: boolean;
  mixed?: boolean;
  label?: string;
  onChange: () => void;
  children?: ReactNode;
}) {
  const box = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (box.current) box.current.indeterminate = mixed;
  }, [mixed]);
  return (
    <label className="pln-share-tick">
      <input ref={box} type="checkbox" checked={checked} aria-label={label} onChange={onChange} />
      {children}
    </label>
  );
}

function subLine(s: PickerSeries, mine: SendItem[]): string {
  if (mine.length > 0) return [itemSummary(mine), sizeText(totalSize(mine))].filter(Boolean).join(" · ");
  const count = s.vols > 0 && !s.volumesEstimated ? counted(s.vols, "vol") : `${s.chapters} ch`;
  return [count, s.size !== undefined ? sizeText(s.size) : ""].filter(Boolean).join(" · ");
}

function Groups({ list, picked, onPick }: { list: SendItem[]; picked: Picked; onPick: PickerProps["onPick"] }) {
  if (list.length === 0) return <p className="pln-dim pln-share-note">Nothing on disk to send.</p>;
  const groups = [
    ["Volumes", list.filter((i) => i.kind === "volume")],
    ["Chapters", list.filter((i) => i.kind === "chapter")],
  ] as const;
  return (
    <div className="pln-share-groups">
      {groups.map(([title, group]) => {
        if (group.length === 0) return null;
        const all = group.every((i) => picked.has(i.path));
        return (
          <div key={title} className="pln-share-group">
            <Tick checked={all} onChange={() => onPick(group, !all)}>
              {title} · {group.length}
            </Tick>
            {group.map((i) => (
              <Tick key={i.path} checked={picked.has(i.path)} onChange={() => onPick([i], !picked.has(i.path))}>
                <span className="pln-share-item-label">{i.label || i.name}</span>
                <span className="pln-dim">{sizeText(i.size)}</span>
              </Tick>
            ))}
          </div>
        );
      })}
    </div>
  );
}

export function SeriesPicker(p: PickerProps) {
  const [usual, other] = DIRECTIONS[p.sort.key];
  const current = p.sort.reversed ? other : usual;
  const next = p.sort.reversed ? usual : other;
  return (
    <section className="pln-share-pick" aria-label="What to send">
      <h2>1 · What to send</h2>
      <div className="pln-share-pick-tools">
        <input
          type="search"
          placeholder="Search your library"
          aria-label="Search your library"
          value={p.search}
          onChange={(e) => p.onSearch(e.target.value)}
        />
        <DropdownSelect
          ariaLabel="Sort series by"
          size="sm"
          value={p.sort.key}
          options={SORT_KEYS.map((k) => ({ value: k, label: SORT_NAMES[k] }))}
          onChange={(v) => p.onSort(v as SortKey)}
        />
        <button
          type="button"
          className="pln-btn pln-share-sm"
          title={`${current} · click for ${next}`}
          onClick={p.onFlip}
        >
          {current}
        </button>
        <button
          type="button"
          className={`pln-btn pln-share-sm${p.onlySelected ? " pln-on" : ""}`}
          aria-pressed={p.onlySelected}
          disabled={p.selectedSeries === 0 && !p.onlySelected}
          onClick={() => p.onOnlySelected(!p.onlySelected)}
        >
          Selected <span className="pln-dim">{p.selectedSeries}</span>
        </button>
      </div>
      <ul className="pln-share-series">
        {p.rows.length === 0 && (
          <li className="pln-dim pln-share-note">{p.onlySelected ? "Nothing selected yet." : "No series match."}</li>
        )}
        {p.rows.map((s) => {
          const loaded = p.items.get(s.path);
          const list = Array.isArray(loaded) ? loaded : null;
          const mine = picksOf(p.picked, s.path);
          const whole = list ? defaultPick(list).length : 0;
          const open = p.expanded === s.path;
          return (
            <li key={s.path} className={`pln-share-row${open ? " pln-open" : ""}`}>
              <div className="pln-share-row-head">
                <Tick
                  checked={mine.length > 0}
                  mixed={!!list && mine.length > 0 && mine.length < whole}
                  label={`Send ${s.title}`}
                  onChange={() => p.onTick(s)}
                />
                <SeriesCover title={s.title} covers={p.covers} />
                <button
                  type="button"
                  className="pln-share-row-title"
                  aria-expanded={open}
                  onClick={() => p.onExpand(s)}
                >
                  <span>{s.title}</span>
                  <span className="pln-dim pln-small">{subLine(s, mine)}</span>
                </button>
                <button
                  type="button"
                  className="pln-share-expander"
                  aria-label={open ? `Close ${s.title}` : `Open ${s.title}`}
                  aria-expanded={open}
                  onClick={() => p.onExpand(s)}
                >
                  {open ? "▾" : "▸"}
                </button>
              </div>
              {open &&
                (loaded === "loading" || loaded === undefined ? (
                  <p className="pln-dim pln-share-note">Reading the series…</p>
                ) : (
                  <Groups list={loaded} picked={p.picked} onPick={p.onPick} />
                ))}
            </li>
          );
        })}
      </ul>
      {p.picked.size === 0 && (
        <p className="pln-dim pln-share-note">Select one or more series, or open one to choose single volumes.</p>
      )}
    </section>
  );
}
