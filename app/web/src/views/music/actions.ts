// The row actions every list offers, worded with what they act on.
import type { MusicEngine } from "../../music/engine";
import type { MusicItem } from "../../music/types";
import type { RowAction } from "./ItemRow";

/** Opens the add-to-a-playlist picker with what is being added and its name. */
export type PickPlaylist = (items: MusicItem[], name: string) => void;

export function favoriteAction(e: MusicEngine, item: MusicItem, favorites: readonly string[]): RowAction {
  const on = favorites.includes(item.path);
  return {
    label: on ? `Remove “${item.title}” from Favorites` : `Add “${item.title}” to Favorites`,
    icon: on ? "heartOn" : "heart",
    pressed: on,
    onClick: () => e.toggleFavorite(item),
  };
}

export const playlistAction = (pick: PickPlaylist, items: MusicItem[], name: string): RowAction => ({
  label: `Add “${name}” to a playlist`,
  icon: "playlistAdd",
  onClick: () => pick(items, name),
});

export const playNextAction = (e: MusicEngine, items: MusicItem[], name: string): RowAction => ({
  label: `Play “${name}” next`,
  icon: "playNext",
  onClick: () => e.playNext(items),
});

export const queueAction = (e: MusicEngine, items: MusicItem[], name: string): RowAction => ({
  label: `Add “${name}” to the queue`,
  icon: "queueAdd",
  onClick: () => e.addToQueue(items),
});

export const removeAction = (name: string, from: string, onClick: () => void): RowAction => ({
  label: `Remove “${name}” from ${from}`,
  icon: "remove",
  onClick,
});

/** Favourite, add to a playlist, play next and add to the queue: the actions of a song or video. */
export const itemActions = (e: MusicEngine, item: MusicItem, favorites: readonly string[], pick: PickPlaylist) => [
  favoriteAction(e, item, favorites),
  playlistAction(pick, [item], item.title),
  playNextAction(e, [item], item.title),
  queueAction(e, [item], item.title),
];
