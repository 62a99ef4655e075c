// Albums: the matching tracks grouped by album; an opened album lists its tracks.
import { useMemo, useState } from "react";
import { groupAlbums, matchTracks, type Album } from "../../music/library";
import type { MusicStore } from "../../music/types";
import { musicEngine } from "../../music/useMusic";
import { itemActions, playlistAction, playNextAction, queueAction, type PickPlaylist } from "./actions";
import { Artwork } from "./Artwork";
import { BackLine } from "./icons";
import { ItemRow, RowActions, type RowAction } from "./ItemRow";
import { songs } from "../../music/texts";
import { SearchField, VirtualList } from "./VirtualList";

function albumActions(album: Album, pick: PickPlaylist): RowAction[] {
  const e = musicEngine();
  return [
    playlistAction(pick, album.tracks, album.name),
    playNextAction(e, album.tracks, album.name),
    queueAction(e, album.tracks, album.name),
    {
      label: `Play “${album.name}”`,
      icon: "play",
      onClick: () => e.playList(album.tracks.map((t) => t.path)),
    },
  ];
}

function OpenAlbum({ album, s, pick, back }: { album: Album; s: MusicStore; pick: PickPlaylist; back: () => void }) {
  const e = musicEngine();
  const current = s.index >= 0 ? s.queue[s.index] : undefined;
  const keys = album.tracks.map((t) => t.path);
  return (
    <div className="pln-mp-tab">
      <BackLine label="All albums" onClick={back} />
      <div className="pln-mp-group-head">
        <Artwork src={album.art} size={46} />
        <span className="pln-mp-row-text">
          <span className="pln-mp-row-title">{album.name}</span>
          <span className="pln-mp-row-line">{album.artist}</span>
        </span>
        <RowActions actions={albumActions(album, pick).slice(0, 3)} />
        <button type="button" className="pln-btn pln-btn-accent" onClick={() => e.playList(keys)}>
          Play
        </button>
      </div>
      <VirtualList
        label={album.name}
        items={album.tracks}
        rowKey={(t) => t.path}
        row={(t, i) => (
          <ItemRow
            item={t}
            current={t.path === current}
            onPlay={() => e.playList(keys, i)}
            actions={itemActions(e, t, s.favorites, pick)}
          />
        )}
      />
    </div>
  );
}

export function AlbumsTab({ s, pick }: { s: MusicStore; pick: PickPlaylist }) {
  const [query, setQuery] = useState("");
  const [open, setOpen] = useState<string | null>(null);
  const albums = useMemo(() => groupAlbums(matchTracks(s.tracks, query)), [s.tracks, query]);
  const opened = open ? groupAlbums(s.tracks).find((a) => a.key === open) : undefined;
  if (opened) return <OpenAlbum album={opened} s={s} pick={pick} back={() => setOpen(null)} />;
  return (
    <div className="pln-mp-tab">
      <SearchField label="Search albums and artists" value={query} onChange={setQuery} />
      {albums.length === 0 ? (
        <p className="pln-mp-empty">{query.trim() ? "No albums match." : "No albums yet."}</p>
      ) : (
        <VirtualList
          label="Albums"
          items={albums}
          rowKey={(a) => a.key}
          row={(a) => (
            <div className="pln-mp-row">
              <button type="button" className="pln-mp-row-main" title={`Open ${a.name}`} onClick={() => setOpen(a.key)}>
                <Artwork src={a.art} size={34} />
                <span className="pln-mp-row-text">
                  <span className="pln-mp-row-title">{a.name}</span>
                  <span className="pln-mp-row-line">
                    {a.artist} · {songs(a.tracks.length)}
                  </span>
                </span>
              </button>
              <RowActions actions={albumActions(a, pick)} />
            </div>
          )}
        />
      )}
    </div>
  );
}
