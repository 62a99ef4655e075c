// Up next: the queue, the current item marked; a click plays that position.
import { itemOf, type MusicItem, type MusicStore } from "../../music/types";
import { musicEngine } from "../../music/useMusic";
import { favoriteAction, removeAction } from "./actions";
import { ItemRow } from "./ItemRow";
import { VirtualList } from "./VirtualList";

export function UpNextTab({ s }: { s: MusicStore }) {
  const e = musicEngine();
  const rows = s.queue
    .map((key, position) => ({ item: itemOf(s, key), position }))
    .filter((r): r is { item: MusicItem; position: number } => !!r.item);
  if (rows.length === 0) return <p className="pln-mp-empty">Nothing lined up. Pick a song or an album.</p>;
  return (
    <VirtualList
      label="Up next"
      items={rows}
      rowKey={(r) => `${r.position}:${r.item.path}`}
      row={({ item, position }) => (
        <ItemRow
          item={item}
          current={position === s.index}
          unavailable={s.unavailable[item.path]}
          onPlay={() => e.playAt(position)}
          actions={[
            favoriteAction(e, item, s.favorites),
            ...(position === s.index ? [] : [removeAction(item.title, "Up next", () => e.removeAt(position))]),
          ]}
        />
      )}
    />
  );
}
