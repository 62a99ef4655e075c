// "Reading now": covers in a horizontal row, each with its chapter line and progress bar.
import { CoverImage } from "../../controls/CoverImage";
import type { ReadingItem } from "../../profiles/types";
import { readPercent } from "../../community/cardModel";

interface Props {
  items: ReadingItem[];
  coverOf: (id: string | null, title: string) => string;
  /** Opens a catalogue series in Discover; absent where Discover is not offered or while editing. */
  onOpen?: (id: string) => void;
  /** The own profile's way out of an empty list. */
  onFind?: () => void;
}

export function ReadingSection({ items, coverOf, onOpen, onFind }: Props) {
  if (items.length === 0)
    return (
      <div className="pln-pf-empty">
        <p>Nothing in progress right now.</p>
        {onFind && (
          <button type="button" className="pln-btn pln-small" onClick={onFind}>
            Find something to read
          </button>
        )}
      </div>
    );
  return (
    <ul className="pln-pf-carousel">
      {items.map((it, i) => {
        const read = it.read ?? 0;
        const pct = readPercent(read, it.total);
        const body = (
          <>
            <span className="pln-pf-cover">
              <CoverImage src={coverOf(it.id ?? null, it.title)} />
            </span>
            <span className="pln-pf-item-title">{it.title}</span>
            <span className="pln-dim">{`Ch. ${read}${it.total ? ` / ${it.total}` : ""}`}</span>
            {pct !== null && (
              <span className="pln-pf-bar" role="progressbar" aria-valuenow={pct} aria-valuemin={0} aria-valuemax={100}>
                <span style={{ width: `${pct}%` }} />
              </span>
            )}
          </>
        );
        const open = it.id && onOpen ? () => onOpen(it.id!) : null;
        return (
          <li key={`${it.id ?? it.title}-${i}`} className="pln-pf-item">
            {open ? (
              <button type="button" className="pln-pf-item-button" title={it.title} onClick={open}>
                {body}
              </button>
            ) : (
              <div className="pln-pf-item-button" title={it.title}>
                {body}
              </div>
            )}
          </li>
        );
      })}
    </ul>
  );
}
