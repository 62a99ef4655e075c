// The panel's library: Up next, Songs, Albums, Playlists, YouTube and the folders, and the add-to-a-playlist
// picker that covers them.
import { useEffect, useState } from "react";
import type { MusicItem, MusicStore } from "../../music/types";
import { AddToPlaylist, type Picking } from "./AddToPlaylist";
import { AlbumsTab } from "./AlbumsTab";
import { FoldersTab } from "./FoldersTab";
import { MusicIcon } from "./icons";
import { PlaylistsTab } from "./PlaylistsTab";
import { SongsTab } from "./SongsTab";
import { UpNextTab } from "./UpNextTab";
import { YouTubeTab } from "./YouTubeTab";

type Tab = "next" | "songs" | "albums" | "playlists" | "youtube" | "folders";

const TABS: [Tab, string][] = [
  ["next", "Up next"],
  ["songs", "Songs"],
  ["albums", "Albums"],
  ["playlists", "Playlists"],
  ["youtube", "YouTube"],
];

function firstTab(s: MusicStore): Tab {
  if (s.queue.length > 0) return "next";
  if (s.tracks.length > 0 || s.scanning) return "songs";
  return s.folders.length > 0 ? "folders" : "youtube";
}

const ADDED_LINE_MS = 2500;

export function Library({ s }: { s: MusicStore }) {
  // Until the library has loaded, the first tab follows the store: a panel opened while the cache is still
  // being read would otherwise stay on the folders.
  const [chosen, setTab] = useState<Tab | null>(() => (s.loaded ? firstTab(s) : null));
  useEffect(() => {
    if (chosen === null && s.loaded) setTab(firstTab(s));
  }, [chosen, s]);
  const tab = chosen ?? firstTab(s);
  // A new key per visit: changing tab leaves an open album or playlist.
  const [visit, setVisit] = useState(0);
  const [picking, setPicking] = useState<Picking | null>(null);
  const [added, setAdded] = useState("");
  useEffect(() => {
    if (!added) return;
    const t = setTimeout(() => setAdded(""), ADDED_LINE_MS);
    return () => clearTimeout(t);
  }, [added]);
  const pick = (items: MusicItem[], name: string) => setPicking({ items, name });
  const go = (t: Tab) => {
    setTab(t);
    setVisit((v) => v + 1);
    setPicking(null);
  };
  const body = () => {
    switch (tab) {
      case "next":
        return <UpNextTab s={s} />;
      case "songs":
        return <SongsTab s={s} pick={pick} />;
      case "albums":
        return <AlbumsTab key={visit} s={s} pick={pick} />;
      case "playlists":
        return <PlaylistsTab key={visit} s={s} pick={pick} />;
      case "youtube":
        return <YouTubeTab s={s} pick={pick} />;
      case "folders":
        return <FoldersTab s={s} />;
    }
  };
  return (
    <div className="pln-mp-library">
      <div className="pln-mp-tabs" role="tablist" aria-label="Library">
        {TABS.map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            className="pln-mp-tab-btn"
            onClick={() => go(id)}
          >
            {label}
          </button>
        ))}
        <button
          type="button"
          role="tab"
          aria-selected={tab === "folders"}
          className="pln-mp-tab-btn pln-mp-tab-folders"
          title="Your music folders"
          aria-label="Your music folders"
          onClick={() => go("folders")}
        >
          <MusicIcon name="folder" size={14} />
        </button>
      </div>
      {added && (
        <p className="pln-mp-dim" role="status">
          Added to “{added}”.
        </p>
      )}
      {picking ? (
        <AddToPlaylist
          s={s}
          picking={picking}
          done={(to) => {
            setPicking(null);
            if (to) setAdded(to);
          }}
        />
      ) : (
        body()
      )}
    </div>
  );
}
