// The items of an offer or a history entry: each name with its size.
import type { OfferItem } from "../../api/share";
import { sizeText } from "../../share/texts";

export function ItemList({ items }: { items: readonly OfferItem[] }) {
  return (
    <ul className="pln-share-items">
      {items.map((i, k) => (
        <li key={k}>
          <span>{i.name}</span>
          <span className="pln-dim">{sizeText(i.size)}</span>
        </li>
      ))}
    </ul>
  );
}
