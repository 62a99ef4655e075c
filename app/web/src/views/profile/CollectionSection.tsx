// A collection the reader shares: its series as covers.
import { CoverImage } from "../../controls/CoverImage";
import type { SharedCollection } from "../../profiles/types";

interface Props {
  collection: SharedCollection;
  coverOf: (id: string | null, title: string) => string;
  onOpen?: (id: string) => void;
}

export function CollectionSection({ collection, coverOf, onOpen }: Props) {
  if (collection.items.length === 0) return <p className="pln-pf-empty">This collection is empty.</p>;
  return (
    <ul className="pln-pf-carousel">
      {collection.items.map((it, i) => (
        <li key={`${it.id}-${i}`} className="pln-pf-item">
          {onOpen && it.id ? (
            <button type="button" className="pln-pf-item-button" title={it.title} onClick={() => onOpen(it.id)}>
              <span className="pln-pf-cover">
                <CoverImage src={coverOf(it.id, it.title)} />
              </span>
              <span className="pln-pf-item-title">{it.title}</span>
            </button>
          ) : (
            <div className="pln-pf-item-button" title={it.title}>
              <span className="pln-pf-cover">
                <CoverImage src={coverOf(it.id, it.title)} />
              </span>
              <span className="pln-pf-item-title">{it.title}</span>
            </div>
          )}
        </li>
      ))}
    </ul>
  );
}
