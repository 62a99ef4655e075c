// One collection of the overview: its covers, name, size and age, and its Rename and Delete.
import { useState } from "react";
import type { CatalogueSeries } from "../../catalog/types";
import { age, changeTime, type Collection } from "../../collections/model";
import { ActionMenu } from "../../controls/ActionMenu";
import { CoverStack } from "./covers";

interface Props {
  collection: Collection;
  byId: ReadonlyMap<string, CatalogueSeries>;
  now: number;
  onOpen: () => void;
  onRename: (name: string) => void;
  onDelete: () => void;
}

export function CollectionCard({ collection: c, byId, now, onOpen, onRename, onDelete }: Props) {
  const [renaming, setRenaming] = useState(false);
  const changed = changeTime(c);
  return (
    <div className="pln-coll-tile pln-coll-card">
      <button type="button" className="pln-coll-open" onClick={onOpen} aria-label={`Open ${c.name}`}>
        <CoverStack ids={c.ids} byId={byId} />
      </button>
      {renaming ? (
        <RenameField
          name={c.name}
          onDone={(name) => {
            setRenaming(false);
            if (name !== null && name.trim() && name.trim() !== c.name) onRename(name);
          }}
        />
      ) : (
        <span className="pln-coll-name">{c.name}</span>
      )}
      <span className="pln-coll-meta pln-dim">
        {`${c.ids.length} series`}
        {changed > 0 && ` · updated ${age(changed, now)}`}
      </span>
      <ActionMenu
        className="pln-coll-options"
        label="⋯"
        ariaLabel={`Options for ${c.name}`}
        align="right"
        items={[
          { label: "Rename", onSelect: () => setRenaming(true) },
          { label: "Delete", danger: true, onSelect: onDelete },
        ]}
      />
    </div>
  );
}

/** Enter or leaving the field saves; Escape gives null, which keeps the old name. */
function RenameField({ name, onDone }: { name: string; onDone: (name: string | null) => void }) {
  let done = false;
  const finish = (v: string | null) => {
    if (done) return;
    done = true;
    onDone(v);
  };
  return (
    <input
      className="pln-input pln-coll-rename"
      defaultValue={name}
      aria-label="Collection name"
      autoFocus
      onFocus={(e) => e.currentTarget.select()}
      onKeyDown={(e) => {
        if (e.key === "Enter") finish(e.currentTarget.value);
        else if (e.key === "Escape") {
          e.stopPropagation();
          finish(null);
        }
      }}
      onBlur={(e) => finish(e.currentTarget.value)}
    />
  );
}
