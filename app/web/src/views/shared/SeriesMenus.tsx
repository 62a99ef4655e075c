// The status and collections menus of a catalogue series, on its library page and wherever else a series shows.
import { useState } from "react";
import { ActionMenu } from "../../controls/ActionMenu";
import { STATUSES, statusLabel } from "../../collections/model";
import type { CollectionsApi } from "../../collections/useCollections";
import "./menus.css";

export const NO_COLLECTIONS_TEXT = "No collections yet — create one below.";

export function StatusMenu({ api, catalogId }: { api: CollectionsApi; catalogId: string }) {
  const current = api.data.status[catalogId];
  return (
    <ActionMenu
      className="pln-status-menu"
      label={statusLabel(current) ?? "Status"}
      ariaLabel="Reading status"
      items={[
        ...STATUSES.map((s) => ({
          label: s.label,
          mark: s.id === current ? "✓" : "",
          checked: s.id === current,
          // Choosing the current status again takes the series off its list.
          onSelect: () => api.setStatus(catalogId, s.id === current ? null : s.id),
        })),
        !!current && { label: "Remove from list", danger: true, onSelect: () => api.setStatus(catalogId, null) },
      ]}
    />
  );
}

export function CollectionsMenu({ api, catalogId }: { api: CollectionsApi; catalogId: string }) {
  const { collections } = api.data;
  const holding = collections.filter((c) => c.ids.includes(catalogId)).length;
  return (
    <ActionMenu
      className="pln-collections-menu"
      label={
        <>
          Collections
          {holding > 0 && <span className="pln-menu-badge">{holding}</span>}
        </>
      }
      ariaLabel="Collections"
      items={collections.map((c) => {
        const inside = c.ids.includes(catalogId);
        return {
          label: c.name,
          mark: inside ? "✓" : "+",
          checked: inside,
          onSelect: () => api.toggleInCollection(c.id, catalogId),
        };
      })}
      empty={NO_COLLECTIONS_TEXT}
      footer={(close) => (
        <NewCollectionField
          onCreate={(name) => {
            const id = api.createCollection(name);
            if (id) api.toggleInCollection(id, catalogId);
            close();
          }}
        />
      )}
    />
  );
}

/** "+ New collection", then a name field: Enter or leaving it creates (a blank name does nothing), Escape
 *  cancels. */
function NewCollectionField({ onCreate }: { onCreate: (name: string) => void }) {
  const [editing, setEditing] = useState(false);
  if (!editing)
    return (
      <button type="button" className="pln-menu-item" onClick={() => setEditing(true)}>
        + New collection
      </button>
    );
  let done = false;
  const finish = (name: string | null) => {
    if (done) return;
    done = true;
    setEditing(false);
    if (name?.trim()) onCreate(name);
  };
  return (
    <input
      className="pln-input pln-menu-field"
      placeholder="Name…"
      aria-label="New collection name"
      autoFocus
      onKeyDown={(e) => {
        // The menu's own keys (arrows, Escape closing it) stay out of the field.
        e.stopPropagation();
        if (e.key === "Enter") finish(e.currentTarget.value);
        else if (e.key === "Escape") finish(null);
      }}
      onBlur={(e) => finish(e.currentTarget.value)}
    />
  );
}
