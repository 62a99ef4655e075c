// The Chapters tab outside chapter-unit mode: one collapsible group per volume, one button per chapter.
import { chapterState, padNumber, UNREADABLE_TEXT, type ChapterGroup, type PageCounts } from "../../library/volumeRows";

interface Props {
  groups: ChapterGroup[];
  read: number;
  resume: number;
  pageCounts: PageCounts | null;
  remembered: Record<string, number>;
  collapsed: Set<string>;
  toggleGroup: (n: string) => void;
  openChapter: (index: number) => void;
}

export function ChapterGroups({
  groups,
  read,
  resume,
  pageCounts,
  remembered,
  collapsed,
  toggleGroup,
  openChapter,
}: Props) {
  return (
    <div className="pln-ch-groups">
      {groups.map(({ row, items }) => {
        const whole = items.length === 1 && items[0].whole;
        const range = whole
          ? ""
          : items.length === 1
            ? `Ch. ${items[0].num}`
            : `Ch. ${items[0].num}–${items[items.length - 1].num}`;
        const readCount = items.filter((i) => i.index < read).length;
        const isCollapsed = collapsed.has(row.n);
        return (
          <section key={row.n} className="pln-ch-group">
            <button
              type="button"
              className="pln-ch-group-head"
              aria-expanded={!isCollapsed}
              onClick={() => toggleGroup(row.n)}
            >
              <span className="pln-ch-group-caret" aria-hidden="true">
                {isCollapsed ? "▸" : "▾"}
              </span>
              <span className="pln-ch-group-name">{`Vol. ${padNumber(row.n)}`}</span>
              {range && <span className="pln-ch-group-range">{range}</span>}
              <span className="pln-ch-group-count">{`${readCount}/${items.length}`}</span>
            </button>
            {!isCollapsed && (
              <div className="pln-ch-buttons">
                {items.map((item) => {
                  const g = remembered[item.index];
                  const page = typeof g === "number" ? g : null;
                  const pages = pageCounts?.[item.index] ?? null;
                  const state = chapterState(item.index, read, resume, page, pages);
                  const label = item.whole ? `Vol. ${item.num}` : String(item.num);
                  const started = page !== null && state !== "continue here" && state !== "read";
                  const unreadable = pages === 0;
                  return (
                    <button
                      key={item.index}
                      type="button"
                      className={`pln-chapter-btn pln-ch-${state.startsWith("page") ? "started" : state.replace(" ", "-")}${unreadable ? " pln-ch-unreadable" : ""}`}
                      title={`${item.whole ? "Volume" : "Chapter"} ${item.num} · ${unreadable ? UNREADABLE_TEXT : state}`}
                      onClick={() => openChapter(item.index)}
                    >
                      {label}
                      {started && (
                        <span className="pln-ch-bar" aria-hidden="true">
                          <span style={{ width: `${pages ? ((page + 1) / pages) * 100 : 50}%` }} />
                        </span>
                      )}
                    </button>
                  );
                })}
              </div>
            )}
          </section>
        );
      })}
    </div>
  );
}
