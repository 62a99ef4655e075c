// YouTube: the search box, then the saved videos and playlists.
import { itemOf, type MusicStore, type SavedYouTubeEntry } from "../../music/types";
import { musicEngine } from "../../music/useMusic";
import { itemActions, playlistAction, playNextAction, queueAction, removeAction, type PickPlaylist } from "./actions";
import { Artwork } from "./Artwork";
import { ItemRow, RowActions } from "./ItemRow";
import { MusicIcon } from "./icons";
import { videos } from "../../music/texts";
import { VirtualList } from "./VirtualList";
import { YouTubeBox } from "./YouTubeBox";

function SavedRow({ entry, s, pick }: { entry: SavedYouTubeEntry; s: MusicStore; pick: PickPlaylist }) {
  const e = musicEngine();
  if (entry.kind === "video") {
    const item = itemOf(s, entry.path);
    if (!item) return null;
    return (
      <ItemRow
        item={item}
        unavailable={s.unavailable[item.path]}
        onPlay={() => e.playSaved(entry)}
        actions={[
          ...itemActions(e, item, s.favorites, pick),
          removeAction(item.title, "YouTube", () => e.removeSaved(entry.key)),
        ]}
      />
    );
  }
  const items = e.entryKeys(entry).keys.map((k) => itemOf(s, k)!);
  const line = ["Playlist", entry.author, videos(items.length)].filter(Boolean).join(" · ");
  return (
    <div className="pln-mp-row">
      <button
        type="button"
        className="pln-mp-row-main"
        title={`Play ${entry.title}`}
        onClick={() => e.playSaved(entry)}
      >
        <Artwork src={entry.art} size={34} />
        <span className="pln-mp-row-text">
          <span className="pln-mp-row-title">{entry.title}</span>
          <span className="pln-mp-row-line">
            <span className="pln-mp-yt-mark">
              <MusicIcon name="youtube" size={12} />
            </span>
            {line}
          </span>
        </span>
      </button>
      <RowActions
        actions={[
          playlistAction(pick, items, entry.title),
          playNextAction(e, items, entry.title),
          queueAction(e, items, entry.title),
          removeAction(entry.title, "YouTube", () => e.removeSaved(entry.key)),
        ]}
      />
    </div>
  );
}

export function YouTubeTab({ s, pick }: { s: MusicStore; pick: PickPlaylist }) {
  return (
    <div className="pln-mp-tab">
      <YouTubeBox s={s} pick={pick}>
        {s.ytSaved.length === 0 ? (
          <p className="pln-mp-empty">
            Search YouTube or paste a link to a video or playlist: it plays here, in the same queue as your music.
          </p>
        ) : (
          <VirtualList
            label="Saved from YouTube"
            items={s.ytSaved}
            rowKey={(x) => x.key}
            row={(entry) => <SavedRow entry={entry} s={s} pick={pick} />}
          />
        )}
      </YouTubeBox>
      <p className="pln-mp-note">Plays in YouTube's own player, so the video shows while it plays — ads included.</p>
    </div>
  );
}
