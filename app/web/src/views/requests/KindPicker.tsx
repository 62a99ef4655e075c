// What the contribution is: a series the catalogue lacks, or a fix of one, with the points each brings.
import type { Kind } from "../../contrib/form";
import { KIND_POINTS } from "../../contrib/sources";

export function KindPicker({ kind, onPick }: { kind: Kind; onPick: (k: Kind) => void }) {
  return (
    <div className="pln-request-types" role="group" aria-label="Contribution kind">
      {(["new", "edit"] as const).map((k) => (
        <button
          key={k}
          type="button"
          className={`pln-btn pln-btn-sm${kind === k ? " pln-btn-accent" : ""}`}
          aria-pressed={kind === k}
          onClick={() => kind !== k && onPick(k)}
        >
          {k === "new" ? "Add a series" : "Fix a series"} <span className="pln-dim">+{KIND_POINTS[k]}</span>
        </button>
      ))}
    </div>
  );
}
