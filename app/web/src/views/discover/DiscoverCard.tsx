// A catalogue series as a grid card or a list row. Every text is the catalogue's, drawn as text.
import { counted } from "../../controls/format";
import { memo } from "react";
import { ScoreBadge, StatusBadge } from "../../controls/badges";
import type { Item } from "../../discover/items";
import { DiscoverCover } from "./DiscoverCover";

export interface Marks {
  owned: boolean;
  isNew: boolean;
  newChapters: boolean;
  newVolume: boolean;
  recent: boolean;
}

interface Props {
  item: Item;
  marks: Marks;
  onOpen: (it: Item) => void;
  note?: string;
}

const counts = (it: Item) =>
  [it.vols > 0 ? counted(it.vols, "vol") : "", it.chaps > 0 ? `${it.chaps} ch` : ""].filter(Boolean).join(" · ");

function NewMarks({ marks }: { marks: Marks }) {
  return (
    <>
      {marks.newChapters && <span className="pln-dc-flag">New ch.</span>}
      {marks.newVolume && <span className="pln-dc-flag">New vol.</span>}
    </>
  );
}

export const DiscoverCard = memo(function DiscoverCard({ item, marks, onOpen, note }: Props) {
  return (
    <button
      type="button"
      className={`pln-dc-card${marks.recent ? " pln-dc-recent" : ""}`}
      data-series={item.key}
      onClick={() => onOpen(item)}
    >
      <div className="pln-dc-art">
        <DiscoverCover item={item} />
        <span className="pln-dc-flags">
          <NewMarks marks={marks} />
        </span>
        {item.score > 0 && (
          <span className="pln-dc-score">
            <ScoreBadge score={item.score} />
          </span>
        )}
      </div>
      <span className="pln-dc-title" title={item.title}>
        {item.title}
      </span>
      <span className="pln-dc-meta">{note ?? counts(item)}</span>
    </button>
  );
});

export const DiscoverRow = memo(function DiscoverRow({ item, marks, onOpen }: Props) {
  const score = item.score > 0 ? (item.score / 10).toFixed(1) : "—";
  return (
    <button
      type="button"
      className={`pln-dc-row${marks.recent ? " pln-dc-recent" : ""}`}
      data-series={item.key}
      onClick={() => onOpen(item)}
    >
      <DiscoverCover item={item} />
      <span className="pln-dc-row-main">
        <span className="pln-dc-title">{item.title}</span>
        <span className="pln-dc-meta">
          {[item.author, counts(item)].filter(Boolean).join(" · ")}
          {marks.isNew && <span className="pln-dc-flag">New</span>}
          {marks.owned && <span className="pln-dc-flag pln-dc-owned">In library</span>}
          <NewMarks marks={marks} />
        </span>
      </span>
      <StatusBadge status={item.status} />
      <span className="pln-dc-row-score" title={item.score > 0 ? `Rated ${score}/10 on AniList` : undefined}>
        {score}
      </span>
    </button>
  );
});
