// The overview: one tile per reading status, then the user's collections with their order, cards and the
// "New collection" tile.
import { useState } from "react";
import type { CatalogueSeries } from "../../catalog/types";
import { COLLECTION_SORTS, sortCollections, STATUSES, type CollectionSort } from "../../collections/model";
import type { CollectionsApi } from "../../collections/useCollections";
import type { AskConfirm } from "../../controls/confirm";
import { DropdownSelect } from "../../controls/DropdownSelect";
import { COLLECTIONS_SORT_KEY } from "../../store/keys";
import { readText, writeText } from "../../store/storage";
import { CollectionCard } from "./CollectionCard";
import { CoverStack } from "./covers";
import type { ListRef } from "./OpenList";

export const NO_READING_LISTS = "No series in your reading lists yet";
export const NO_READING_LISTS_HINT = "Set a status on any series from its page or from Discover and it shows up here.";

const storedSort = (): CollectionSort => {
  const v = readText(COLLECTIONS_SORT_KEY);
  return COLLECTION_SORTS.some((s) => s.id === v) ? (v as CollectionSort) : "updated";
};

interface Props {
  api: CollectionsApi;
  byId: ReadonlyMap<string, CatalogueSeries>;
  askConfirm: AskConfirm;
  onOpen: (list: ListRef) => void;
}

export function Overview({ api, byId, askConfirm, onOpen }: Props) {
  const { status, collections } = api.data;
  const [sort, setSortState] = useState(storedSort);
  const setSort = (v: CollectionSort) => {
    setSortState(v);
    writeText(COLLECTIONS_SORT_KEY, v);
  };
  const byStatus = STATUSES.map((s) => ({ ...s, ids: Object.keys(status).filter((id) => status[id] === s.id) }));
  const now = Date.now();

  return (
    <>
      <section className="pln-coll-section" aria-label="Reading lists">
        <h2 className="pln-coll-heading">Reading lists</h2>
        {byStatus.every((s) => s.ids.length === 0) ? (
          <div className="pln-coll-empty">
            <strong>{NO_READING_LISTS}</strong>
            <p className="pln-dim">{NO_READING_LISTS_HINT}</p>
          </div>
        ) : (
          <div className="pln-coll-grid">
            {byStatus.map((s) => (
              <button
                key={s.id}
                type="button"
                className="pln-coll-tile"
                onClick={() => onOpen({ kind: "status", id: s.id })}
              >
                <CoverStack ids={s.ids} byId={byId} />
                <span className="pln-coll-name">{s.label}</span>
                <span className="pln-coll-count">{s.ids.length}</span>
              </button>
            ))}
          </div>
        )}
      </section>

      <section className="pln-coll-section" aria-label="My collections">
        <div className="pln-coll-head-row">
          <h2 className="pln-coll-heading">
            My collections <span className="pln-coll-count">{collections.length}</span>
          </h2>
          {collections.length > 1 && (
            <DropdownSelect
              value={sort}
              ariaLabel="Sort collections by"
              size="sm"
              align="right"
              options={COLLECTION_SORTS.map((s) => ({ value: s.id, label: s.label }))}
              onChange={(v) => setSort(v as CollectionSort)}
            />
          )}
        </div>
        <div className="pln-coll-grid">
          {sortCollections(collections, sort).map((c) => (
            <CollectionCard
              key={c.id}
              collection={c}
              byId={byId}
              now={now}
              onOpen={() => onOpen({ kind: "collection", id: c.id })}
              onRename={(name) => api.renameCollection(c.id, name)}
              onDelete={async () => {
                const ok = await askConfirm({
                  title: `Delete “${c.name}”?`,
                  body: "The series stay in your library.",
                  okLabel: "Delete collection",
                  cancelLabel: "Cancel",
                  danger: true,
                });
                if (ok === true) api.deleteCollection(c.id);
              }}
            />
          ))}
          <NewCollectionTile onCreate={(name) => api.createCollection(name)} />
        </div>
      </section>
    </>
  );
}

function NewCollectionTile({ onCreate }: { onCreate: (name: string) => void }) {
  const [name, setName] = useState("");
  return (
    <form
      className="pln-coll-tile pln-coll-new"
      onSubmit={(e) => {
        e.preventDefault();
        if (!name.trim()) return;
        onCreate(name);
        setName("");
      }}
    >
      <span className="pln-coll-name">New collection</span>
      <input
        className="pln-input"
        placeholder="Collection name…"
        aria-label="New collection name"
        value={name}
        onChange={(e) => setName(e.target.value)}
      />
    </form>
  );
}
