// Playlists: Favorites first, then the user's playlists; an opened one plays from the clicked item.
import { useState } from "react";
import { itemsOf, type MusicItem, type MusicStore } from "../../music/types";
import { musicEngine } from "../../music/useMusic";
import { favoriteAction, itemActions, playNextAction, queueAction, removeAction, type PickPlaylist } from "./actions";
import { Artwork } from "./Artwork";
import { BackLine, IconButton, MusicIcon } from "./icons";
import { ItemRow, RowActions, type RowAction } from "./ItemRow";
import { NameForm } from "./NameForm";
import { songs } from "../../music/texts";
import { VirtualList } from "./VirtualList";

const FAVORITES = "favorites";

interface Shown {
  id: string;
  name: string;
  keys: string[];
}

function listsOf(s: MusicStore): Shown[] {
  return [
    { id: FAVORITES, name: "Favorites", keys: s.favorites },
    ...s.playlists.map((p) => ({ id: p.id, name: p.name, keys: p.paths })),
  ];
}

function listActions(items: MusicItem[], name: string): RowAction[] {
  const e = musicEngine();
  return [
    playNextAction(e, items, name),
    queueAction(e, items, name),
    { label: `Play “${name}”`, icon: "play", onClick: () => e.playList(items) },
  ];
}

function DeleteButton({ name, onDelete }: { name: string; onDelete: () => void }) {
  const [asking, setAsking] = useState(false);
  return asking ? (
    <button
      type="button"
      className="pln-btn pln-btn-danger"
      autoFocus
      onClick={onDelete}
      onBlur={() => setAsking(false)}
    >
      Delete
    </button>
  ) : (
    <IconButton label={`Delete “${name}”`} icon="close" size={14} onClick={() => setAsking(true)} />
  );
}

function OpenList({ list, s, pick, back }: { list: Shown; s: MusicStore; pick: PickPlaylist; back: () => void }) {
  const e = musicEngine();
  const [renaming, setRenaming] = useState(false);
  const items = itemsOf(s, list.keys);
  const favorites = list.id === FAVORITES;
  const current = s.index >= 0 ? s.queue[s.index] : undefined;
  return (
    <div className="pln-mp-tab">
      <BackLine label="All playlists" onClick={back} />
      <div className="pln-mp-group-head">
        {renaming ? (
          <NameForm
            submit="Save"
            initial={list.name}
            autoFocus
            onSubmit={(n) => {
              e.renamePlaylist(list.id, n);
              setRenaming(false);
            }}
          />
        ) : (
          <span className="pln-mp-row-text">
            <span className="pln-mp-row-title">{list.name}</span>
            <span className="pln-mp-row-line">{songs(items.length)}</span>
          </span>
        )}
        {!favorites && !renaming && (
          <>
            <IconButton
              label={`Rename “${list.name}”`}
              icon="playlistAdd"
              size={14}
              onClick={() => setRenaming(true)}
            />
            <DeleteButton
              name={list.name}
              onDelete={() => {
                e.deletePlaylist(list.id);
                back();
              }}
            />
          </>
        )}
        <button
          type="button"
          className="pln-btn pln-btn-accent"
          disabled={items.length === 0}
          onClick={() => e.playList(items)}
        >
          Play
        </button>
      </div>
      {items.length === 0 ? (
        <p className="pln-mp-empty">
          {favorites
            ? "Press the heart on a song or a YouTube video to keep it here."
            : "Nothing here yet. Add songs and videos with the playlist button next to each one."}
        </p>
      ) : (
        <VirtualList
          label={list.name}
          items={items}
          rowKey={(i) => i.path}
          row={(item, i) => (
            <ItemRow
              item={item}
              current={item.path === current}
              unavailable={s.unavailable[item.path]}
              onPlay={() => e.playList(items, i)}
              actions={
                favorites
                  ? itemActions(e, item, s.favorites, pick)
                  : [
                      favoriteAction(e, item, s.favorites),
                      playNextAction(e, [item], item.title),
                      queueAction(e, [item], item.title),
                      removeAction(item.title, list.name, () => e.removeFromPlaylist(list.id, item.path)),
                    ]
              }
            />
          )}
        />
      )}
    </div>
  );
}

export function PlaylistsTab({ s, pick }: { s: MusicStore; pick: PickPlaylist }) {
  const e = musicEngine();
  const [open, setOpen] = useState<string | null>(null);
  const [naming, setNaming] = useState(false);
  const lists = listsOf(s);
  const opened = lists.find((l) => l.id === open);
  if (opened) return <OpenList list={opened} s={s} pick={pick} back={() => setOpen(null)} />;
  return (
    <div className="pln-mp-tab">
      <div className="pln-mp-folders">
        {lists.map((l) => {
          const items = itemsOf(s, l.keys);
          return (
            <div key={l.id} className="pln-mp-row">
              <button type="button" className="pln-mp-row-main" title={`Open ${l.name}`} onClick={() => setOpen(l.id)}>
                {l.id === FAVORITES ? (
                  <span className="pln-mp-art" style={{ width: 34, height: 34 }}>
                    <MusicIcon name="heartOn" />
                  </span>
                ) : (
                  <Artwork src={items[0]?.art} size={34} />
                )}
                <span className="pln-mp-row-text">
                  <span className="pln-mp-row-title">{l.name}</span>
                  <span className="pln-mp-row-line">{songs(items.length)}</span>
                </span>
              </button>
              <RowActions actions={listActions(items, l.name)} />
            </div>
          );
        })}
      </div>
      {naming ? (
        <NameForm
          submit="Create"
          autoFocus
          onSubmit={(name) => {
            const p = e.createPlaylist(name);
            setNaming(false);
            setOpen(p.id);
          }}
        />
      ) : (
        <button type="button" className="pln-btn" onClick={() => setNaming(true)}>
          New playlist
        </button>
      )}
    </div>
  );
}
