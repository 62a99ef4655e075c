// The panel's header: title, other titles, status, labels (a click shows only that label), the description
// as the catalogue cut it, folding when long, the author and the verified mark.
import { useState } from "react";
import { StatusBadge } from "../../controls/badges";
import type { Item } from "../../discover/items";
import { cutDescription } from "../../discover/seriesText";

const FOLD_AFTER = 420;
const ALSO_KNOWN = 8;

export function PanelHeader({ item, onLabel }: { item: Item; onLabel: (label: string) => void }) {
  const [open, setOpen] = useState(false);
  const text = cutDescription(item.description);
  const folds = text.length > FOLD_AFTER;
  return (
    <header className="pln-dpanel-head">
      <h2 className="pln-dpanel-title">{item.title}</h2>
      {item.alt.length > 0 && (
        <p className="pln-dpanel-alt">
          <span className="pln-dpanel-dim">Also known as </span>
          {item.alt.slice(0, ALSO_KNOWN).join(" · ")}
        </p>
      )}
      <div className="pln-dpanel-labels">
        <StatusBadge status={item.status} />
        {[...item.genres, ...item.tags].map((l) => (
          <button key={l} type="button" className="pln-chip" title={`Show only ${l}`} onClick={() => onLabel(l)}>
            {l}
          </button>
        ))}
      </div>
      <p className="pln-dpanel-author">{item.author || "Unknown author"}</p>
      <p
        className="pln-dpanel-verified"
        title={
          item.verified
            ? "Volume ranges have been checked."
            : "Volume ranges come from community data and have not been checked yet. They may contain mistakes."
        }
      >
        {item.verified ? "✓ Verified" : "Unverified"}
      </p>
      {text && (
        <div className="pln-dpanel-desc">
          <p>{folds && !open ? `${text.slice(0, FOLD_AFTER).trimEnd()}…` : text}</p>
          {folds && (
            <button type="button" className="pln-linkbtn" onClick={() => setOpen(!open)}>
              {open ? "Show less" : "Show more"}
            </button>
          )}
        </div>
      )}
    </header>
  );
}
