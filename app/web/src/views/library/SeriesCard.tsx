// A series as a cover card (grid) or a row (lists); memoised on its cached card record.
import { memo, type CSSProperties } from "react";
import { CoverImage } from "../../controls/CoverImage";
import type { Card } from "../../browse/useLibraryState";

interface Props {
  card: Card;
  selected: boolean;
  selecting: boolean;
  onToggle: (path: string) => void;
}

const titleSize = (t: string) => (t.length >= 45 ? 13 : t.length >= 27 ? 14 : 16);

function SelectBox({ card, selected, onToggle }: Omit<Props, "selecting">) {
  return (
    <button
      type="button"
      className={`pln-card-select${selected ? " pln-on" : ""}`}
      aria-label={`Select ${card.title}`}
      aria-pressed={selected}
      title={selected ? "Deselect" : "Select"}
      onClick={(e) => {
        e.stopPropagation();
        if (card.path) onToggle(card.path);
      }}
    >
      <span aria-hidden="true">{selected ? "✓" : ""}</span>
    </button>
  );
}

function Art({ card }: { card: Card }) {
  return (
    <div className="pln-card-art" style={{ background: card.bg }}>
      {!card.coverImage && (
        <span className="pln-card-kanji" aria-hidden="true">
          {card.kanji}
        </span>
      )}
      {card.coverImage && <CoverImage src={card.coverImage} fallback={card.coverFallback} />}
    </div>
  );
}

const meta = (card: Card, sep: string) => [card.volsLabel, card.chLabel].filter(Boolean).join(sep);

export const SeriesCard = memo(function SeriesCard({ card, selected, selecting, onToggle }: Props) {
  const open = () => (selecting && card.path ? onToggle(card.path) : card.onClick());
  return (
    <div className={`pln-card${selected ? " pln-selected" : ""}`} data-series-id={card.id}>
      <Art card={card} />
      <div className="pln-card-shade" aria-hidden="true" />
      <div className="pln-card-text" aria-hidden="true">
        <div className="pln-card-title" style={{ fontSize: titleSize(card.title) } as CSSProperties}>
          {card.title}
        </div>
        <div className="pln-card-meta">{meta(card, " · ")}</div>
      </div>
      <div className="pln-card-progress" aria-hidden="true">
        <span style={{ width: card.progressW }} />
      </div>
      <button
        type="button"
        className="pln-card-btn"
        aria-label={card.title}
        aria-pressed={selecting ? selected : undefined}
        onClick={open}
      />
      <SelectBox card={card} selected={selected} onToggle={onToggle} />
    </div>
  );
});

export const SeriesRow = memo(function SeriesRow({ card, selected, selecting, onToggle }: Props) {
  const open = () => (selecting && card.path ? onToggle(card.path) : card.onClick());
  const shown = typeof card.readShown === "number" ? card.readShown : (card.read ?? 0);
  return (
    <div className={`pln-srow${selected ? " pln-selected" : ""}`} data-series-id={card.id}>
      <SelectBox card={card} selected={selected} onToggle={onToggle} />
      <button type="button" className="pln-srow-btn" aria-pressed={selecting ? selected : undefined} onClick={open}>
        <div className="pln-srow-cover" style={{ background: card.bg }}>
          {card.coverImage ? (
            <CoverImage src={card.coverImage} fallback={card.coverFallback} />
          ) : (
            <span aria-hidden="true">{card.kanji}</span>
          )}
        </div>
        <div className="pln-srow-text">
          <div className="pln-srow-title">{card.title}</div>
          <div className="pln-srow-meta">{meta(card, " · ")}</div>
        </div>
        <div className="pln-srow-progress">
          <div className="pln-srow-bar">
            <span style={{ width: card.progressW }} />
          </div>
          <span className="pln-srow-read">
            {shown}/{card.chaptersPending ? "…" : card.chapters} read
          </span>
        </div>
      </button>
    </div>
  );
});
