// The Collections view: the reading lists and the user's collections, and one of them opened.
import { useMemo, useState } from "react";
import { PageHeader } from "../../controls/PageHeader";
import { useCatalogue, useCollections, useFrame, useNav } from "../../frameState/context";
import { idOf, type CatalogueSeries } from "../../catalog/types";
import { openInDiscover } from "../../discover/discoverState";
import { viewDef } from "../../frameState/viewCatalogue";
import { OpenList, type ListRef } from "./OpenList";
import { Overview } from "./Overview";
import "./collections.css";

export default function CollectionsView() {
  const collections = useCollections();
  const catalogue = useCatalogue();
  const { askConfirm } = useFrame();
  const { openView } = useNav();
  const [open, setOpen] = useState<ListRef | null>(null);
  const byId = useMemo(() => {
    const m = new Map<string, CatalogueSeries>();
    for (const s of catalogue.list) {
      const id = idOf(s);
      if (id && !m.has(id)) m.set(id, s);
    }
    return m;
  }, [catalogue.list]);
  // A collection deleted while open closes it.
  const shown =
    open?.kind === "collection" && !collections.data.collections.some((c) => c.id === open.id) ? null : open;

  return (
    <div className="pln-view pln-collections">
      <PageHeader title="Collections" subtitle="Your reading lists and the collections you make from your series." />
      {shown ? (
        <OpenList
          api={collections}
          list={shown}
          byId={byId}
          onBack={() => setOpen(null)}
          onOpenSeries={viewDef("discover") ? (id) => openInDiscover(openView, id) : null}
        />
      ) : (
        <Overview api={collections} byId={byId} askConfirm={askConfirm} onOpen={setOpen} />
      )}
    </div>
  );
}
