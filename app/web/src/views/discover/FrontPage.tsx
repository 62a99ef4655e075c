// Discover's front page: the spotlight and the rails of recently added and recently updated series.
import { counted } from "../../controls/format";
import { useMemo } from "react";
import { SpotlightCarousel, type Slide } from "../shared/SpotlightCarousel";
import type { HeroBox } from "../../browse/useHeroBox";
import { discover } from "../../discover/discoverState";
import { RAIL_SIZE } from "../../discover/frontPage";
import type { Item } from "../../discover/items";
import type { Updates } from "../../discover/listModel";
import type { DiscoverList } from "../../discover/useDiscoverList";
import { reducedMotion } from "../../theme/settings";
import { DiscoverCard } from "./DiscoverCard";

const DESCRIPTION_SHOWN = 320;

export function DiscoverSpotlight({
  picks,
  box,
  scrollRoot,
  onOpen,
}: {
  picks: { item: Item; rank: number }[];
  box: HeroBox;
  scrollRoot: HTMLElement | null;
  onOpen: (it: Item) => void;
}) {
  const slides: Slide[] = useMemo(
    () =>
      picks.map(({ item, rank }) => ({
        id: item.key,
        title: item.title,
        coverImage: item.cover,
        genres: item.genres,
        kicker: `#${rank} most popular`,
        volsLabel: item.vols > 0 ? counted(item.vols, "vol") : undefined,
        chLabel: item.chaps > 0 ? `${item.chaps} ch` : undefined,
        score: item.score || undefined,
        statusLabel: item.status,
        description: item.description.slice(0, DESCRIPTION_SHOWN),
        onClick: () => onOpen(item),
      })),
    [picks, onOpen],
  );
  return <SpotlightCarousel slides={slides} box={box} scrollRoot={scrollRoot} reducedMotion={reducedMotion()} />;
}

function Rail({
  title,
  note,
  items,
  onSeeAll,
  onOpen,
  marks,
  noteOf,
}: {
  title: string;
  note?: string;
  items: Item[];
  onSeeAll: () => void;
  onOpen: (it: Item) => void;
  marks: DiscoverList["marks"];
  noteOf?: (it: Item) => string | undefined;
}) {
  if (items.length === 0) return null;
  return (
    <section className="pln-drail" aria-label={title}>
      <header className="pln-drail-head">
        <h2>{title}</h2>
        {note && <span className="pln-drail-note">{note}</span>}
        <button type="button" className="pln-btn pln-btn-ghost pln-drail-all" onClick={onSeeAll}>
          See all
        </button>
      </header>
      <div className="pln-drail-row">
        {items.slice(0, RAIL_SIZE).map((it) => (
          <DiscoverCard key={it.key} item={it} marks={marks(it, false)} onOpen={onOpen} note={noteOf?.(it)} />
        ))}
      </div>
    </section>
  );
}

export function Rails({
  front,
  updates,
  marks,
  onOpen,
}: {
  front: NonNullable<DiscoverList["frontPage"]>;
  updates: Updates;
  marks: DiscoverList["marks"];
  onOpen: (it: Item) => void;
}) {
  return (
    <>
      <Rail
        title="Recently added"
        note={`Most popular of ${front.added.length} added in 2 weeks`}
        items={front.added}
        onSeeAll={() => discover.seeAll("added")}
        onOpen={onOpen}
        marks={marks}
      />
      <Rail
        title="Recently updated"
        items={front.updated}
        onSeeAll={() => discover.seeAll("updated")}
        onOpen={onOpen}
        marks={marks}
        noteOf={(it) => updates(it)?.note || undefined}
      />
    </>
  );
}
