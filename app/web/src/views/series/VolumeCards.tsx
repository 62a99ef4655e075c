// The Volumes tab (and the chapter cards of chapter-unit mode): grid cards, list rows, the row menus and
// the selection toolbar.
import { useState, type ReactNode } from "react";
import { ActionMenu, type MenuItem } from "../../controls/ActionMenu";
import { SelectionBar as Bar, SelectionButton } from "../../controls/SelectionBar";
import { CoverImage } from "../../controls/CoverImage";
import { counted } from "../../controls/format";
import { formatSize, UNREADABLE_TEXT, type VolumeRow } from "../../library/volumeRows";

export interface RowView {
  row: VolumeRow;
  read: boolean;
  fraction: number | null;
  current: boolean;
  overridden: boolean;
  preview: string;
  /** Chapters of the row with no readable page, of `chapters` in all. */
  unreadable: number;
  chapters: number;
  /** The row's translation in the background queue, or empty. */
  translation?: string;
}

/** A row none of whose chapters can be read; one with some is only noted. */
const allUnreadable = (v: RowView) => v.unreadable > 0 && v.unreadable === v.chapters;
const unreadableNote = (v: RowView) =>
  allUnreadable(v) ? UNREADABLE_TEXT : `${counted(v.unreadable, "chapter")} of ${v.chapters} can't be read.`;

interface Common {
  views: RowView[];
  prefix: string;
  selected: Set<string>;
  toggle: (n: string) => void;
  open: (row: VolumeRow) => void;
  /** The actions of one row's menu; none hides the menu. */
  rowActions: (v: RowView) => MenuItem[];
  /** Drawn after the last card (the missing card). */
  after?: ReactNode;
}

const percent = (f: number) => Math.round(f * 100);

export function VolumeGrid({ views, prefix, selected, toggle, open, rowActions, after }: Common) {
  const selecting = selected.size > 0;
  return (
    <div className="pln-vol-grid">
      {views.map((v) => {
        const { row } = v;
        const isSel = selected.has(row.n);
        const label = `${prefix}.${row.n}`;
        const actions = rowActions(v);
        const broken = allUnreadable(v);
        return (
          <div
            key={row.n}
            className={`pln-vol-card${isSel ? " pln-selected" : ""}${v.read ? " pln-read" : ""}`}
            role="button"
            tabIndex={0}
            aria-label={label}
            title={v.unreadable ? unreadableNote(v) : undefined}
            onClick={() => (selecting ? toggle(row.n) : open(row))}
            onKeyDown={(e) => {
              if (e.key !== "Enter" || e.target !== e.currentTarget) return;
              if (selecting) toggle(row.n);
              else open(row);
            }}
          >
            <div className="pln-vol-cover" data-cover={v.preview || undefined}>
              {broken ? (
                <div className="pln-vol-ph pln-vol-unreadable">
                  <span aria-hidden="true">⚠</span>
                  <span className="pln-vol-unreadable-text">{UNREADABLE_TEXT}</span>
                </div>
              ) : v.preview ? (
                <CoverImage src={v.preview} />
              ) : (
                <div className="pln-vol-ph">{row.n}</div>
              )}
              <input
                type="checkbox"
                className="pln-vol-select"
                aria-label={isSel ? "Deselect volume" : "Select volume"}
                title={isSel ? "Deselect volume" : "Select volume"}
                checked={isSel}
                onClick={(e) => e.stopPropagation()}
                onChange={() => toggle(row.n)}
              />
              {v.read && (
                <span className="pln-vol-check" title="Read">
                  ✓ Read
                </span>
              )}
              {!v.read && v.fraction !== null && v.fraction > 0 && (
                <div className="pln-vol-bar">
                  <div style={{ width: `${Math.max(3, v.fraction * 100)}%` }} />
                </div>
              )}
            </div>
            {!selecting && actions.length > 0 && (
              <ActionMenu
                className="pln-vol-menu"
                label="⋯"
                ariaLabel={`${label} options`}
                items={actions}
                align="right"
              />
            )}
            <div className="pln-vol-label">{label}</div>
            {!v.read && v.fraction !== null && v.fraction > 0 && (
              <div className="pln-vol-reading">
                {v.current ? `Reading · ${percent(v.fraction)}%` : `${percent(v.fraction)}%`}
              </div>
            )}
            {v.translation && <div className="pln-vol-translation">{v.translation}</div>}
            {v.unreadable > 0 && !broken && <div className="pln-vol-unreadable-note">{unreadableNote(v)}</div>}
            {row.incomplete && (
              <div
                className="pln-vol-incomplete"
                title={`Only ${row.count} of this volume's ${row.ofTotal} chapters are downloaded — loose chapters, not packed into a volume yet`}
              >
                {`Incomplete · ${row.count}/${row.ofTotal} ch`}
              </div>
            )}
          </div>
        );
      })}
      {after}
    </div>
  );
}

export function VolumeList({
  views,
  prefix,
  open,
  openChapter,
  after,
}: Omit<Common, "selected" | "toggle" | "rowActions"> & {
  openChapter: (index: number) => void;
}) {
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  return (
    <div className="pln-vol-list">
      {views.map((v) => {
        const { row } = v;
        const direct = row.wholeVolume || row.chapterUnit;
        const partly = !v.read && v.fraction !== null && v.fraction > 0;
        const pill = v.read !== row.done || v.overridden ? (v.read ? "✓ Read" : "Unread") : partly ? "" : row.pill;
        const line = [
          row.range,
          row.chLabel,
          formatSize(row.bytes),
          row.wholeVolume && !row.chapterUnit ? "Full volume" : "",
        ]
          .filter(Boolean)
          .join(" · ");
        const isOpen = expanded.has(row.n);
        return (
          <div key={row.n} className={`pln-vol-row${v.read ? " pln-read" : ""}`}>
            <div
              className="pln-vol-row-main"
              role="button"
              tabIndex={0}
              aria-expanded={direct ? undefined : isOpen}
              onClick={() =>
                direct
                  ? open(row)
                  : setExpanded((s) => {
                      const next = new Set(s);
                      if (next.has(row.n)) next.delete(row.n);
                      else next.add(row.n);
                      return next;
                    })
              }
            >
              <span className="pln-vol-row-n">{`${prefix}.${row.n}`}</span>
              <span className="pln-vol-row-line">{line}</span>
              {partly && (
                <span className="pln-vol-row-bar" title={`${percent(v.fraction!)}%`}>
                  <span style={{ width: `${Math.max(3, v.fraction! * 100)}%` }} />
                </span>
              )}
              {v.unreadable > 0 && <span className="pln-vol-unreadable-note">{unreadableNote(v)}</span>}
              {pill && <span className={`pln-pill${v.read ? " pln-pill-read" : ""}`}>{pill}</span>}
              <button
                type="button"
                className="pln-btn pln-btn-ghost pln-small"
                onClick={(e) => {
                  e.stopPropagation();
                  open(row);
                }}
              >
                Read
              </button>
            </div>
            {!direct && isOpen && (
              <div className="pln-vol-row-chapters">
                {row.chapters.map((c) => (
                  <button key={c.index} type="button" className="pln-chapter-btn" onClick={() => openChapter(c.index)}>
                    {`Chapter ${c.num}`}
                  </button>
                ))}
              </div>
            )}
          </div>
        );
      })}
      {after}
    </div>
  );
}

export function SelectionBar({
  count,
  total,
  allSelected,
  selectAll,
  clear,
  actions,
}: {
  count: number;
  total: number;
  allSelected: boolean;
  selectAll: () => void;
  clear: () => void;
  actions: MenuItem[];
}) {
  return (
    <div className="pln-series-selbar" role="region" aria-label="Selected volumes">
      <Bar count={count} onClear={clear}>
        <SelectionButton
          label={allSelected ? "Deselect all" : `Select all (${total})`}
          onClick={allSelected ? clear : selectAll}
        />
        {actions.map((a) => (
          <SelectionButton key={a.label} label={a.label} title={a.title} disabled={a.disabled} onClick={a.onSelect} />
        ))}
      </Bar>
    </div>
  );
}
