// Songs: the library's tracks matching the search; a click plays the shown list from that song.
import { useMemo, useState } from "react";
import { matchTracks } from "../../music/library";
import type { MusicStore } from "../../music/types";
import { musicEngine } from "../../music/useMusic";
import { itemActions, type PickPlaylist } from "./actions";
import { ItemRow } from "./ItemRow";
import { SearchField, VirtualList } from "./VirtualList";

export function SongsTab({ s, pick }: { s: MusicStore; pick: PickPlaylist }) {
  const e = musicEngine();
  const [query, setQuery] = useState("");
  const shown = useMemo(() => matchTracks(s.tracks, query), [s.tracks, query]);
  const current = s.index >= 0 ? s.queue[s.index] : undefined;
  const empty = s.scanning
    ? "Scanning your music…"
    : query.trim()
      ? "No songs match."
      : "No songs found in your folders. Check them in Folders.";
  return (
    <div className="pln-mp-tab">
      <SearchField label="Search songs, artists and albums" value={query} onChange={setQuery} />
      {shown.length === 0 ? (
        <p className="pln-mp-empty">{empty}</p>
      ) : (
        <VirtualList
          label="Songs"
          items={shown}
          rowKey={(t) => t.path}
          row={(t, i) => (
            <ItemRow
              item={t}
              current={t.path === current}
              onPlay={() =>
                e.playList(
                  shown.map((x) => x.path),
                  i,
                )
              }
              actions={itemActions(e, t, s.favorites, pick)}
            />
          )}
        />
      )}
    </div>
  );
}
