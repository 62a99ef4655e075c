// The panel, a dialog named "Music": the setup view until something is set up, else the video area, what
// plays now, the controls and the library.
import { useRef, type CSSProperties } from "react";
import { currentItem, isYouTube, nothingSetUp, type MusicItem, type MusicStore } from "../../music/types";
import { musicEngine } from "../../music/useMusic";
import { useVideoArea } from "../../music/videoPlacement";
import { setDock, type Dock } from "../../music/viewPrefs";
import { Artwork } from "./Artwork";
import { IconButton } from "./icons";
import { Library } from "./Library";
import { PanelControls } from "./PanelControls";
import { songs } from "../../music/texts";
import { YouTubeBox } from "./YouTubeBox";
import "./music.css";

function DockButton({ dock }: { dock: Dock }) {
  const float = dock === "float";
  return (
    <IconButton
      label={float ? "Move the player to the top bar" : "Float the player over the page"}
      icon={float ? "dock" : "float"}
      onClick={() => setDock(float ? "titlebar" : "float")}
    />
  );
}

const CloseButton = ({ onClose }: { onClose: () => void }) => (
  <IconButton label="Close" icon="close" onClick={onClose} />
);

function Setup({ s, dock, onClose }: { s: MusicStore; dock: Dock; onClose: () => void }) {
  const e = musicEngine();
  return (
    <div className="pln-mp-setup">
      <div className="pln-mp-head">
        <h2 className="pln-mp-heading">Your music while you read</h2>
        <DockButton dock={dock} />
        <CloseButton onClose={onClose} />
      </div>
      <p className="pln-mp-dim">
        Choose the folders your music is in — Pagelin plays it from there, nothing is copied — or search YouTube.
      </p>
      <button type="button" className="pln-btn pln-btn-accent" onClick={() => void e.addFolders()}>
        Choose music folders
      </button>
      <p className="pln-mp-or">or</p>
      <YouTubeBox s={s} pick={() => {}} />
      <p className="pln-mp-note">
        Pick one folder or several at once — you can add more later from Folders. MP3, AAC/M4A, FLAC and WAV.
      </p>
    </div>
  );
}

function NowPlaying({
  s,
  item,
  dock,
  onClose,
}: {
  s: MusicStore;
  item: MusicItem | undefined;
  dock: Dock;
  onClose: () => void;
}) {
  const e = musicEngine();
  const line = item
    ? [item.artist, item.album].filter(Boolean).join(" · ") || "Unknown artist"
    : `${songs(s.tracks.length)} in your library`;
  const fav = !!item && s.favorites.includes(item.path);
  const favLabel = item ? (fav ? `Remove “${item.title}” from Favorites` : `Add “${item.title}” to Favorites`) : "";
  return (
    <div className="pln-mp-now">
      <Artwork src={item?.art} size={56} />
      <div className="pln-mp-now-text">
        <div className="pln-mp-now-title">{item?.title ?? "Nothing playing"}</div>
        <div className="pln-mp-row-line">{line}</div>
        {s.error && (
          <div className="pln-mp-error" role="alert">
            {s.error}
          </div>
        )}
      </div>
      {item && (
        <IconButton
          label={favLabel}
          icon={fav ? "heartOn" : "heart"}
          pressed={fav}
          onClick={() => e.toggleFavorite(item)}
        />
      )}
      <DockButton dock={dock} />
      <CloseButton onClose={onClose} />
    </div>
  );
}

export function MusicPanel({
  s,
  dock,
  onClose,
  style,
  className = "",
}: {
  s: MusicStore;
  dock: Dock;
  onClose: () => void;
  style?: CSSProperties;
  className?: string;
}) {
  const item = currentItem(s);
  const video = useRef<HTMLDivElement>(null);
  const showVideo = isYouTube(item) && s.ytOn;
  useVideoArea("panel", video, showVideo);
  return (
    <div className={`pln-mp-panel ${className}`} role="dialog" aria-label="Music" style={style}>
      {nothingSetUp(s) ? (
        <Setup s={s} dock={dock} onClose={onClose} />
      ) : (
        <>
          {showVideo && <div ref={video} className="pln-mp-video-area" />}
          <NowPlaying s={s} item={item} dock={dock} onClose={onClose} />
          <PanelControls s={s} />
          <Library s={s} />
        </>
      )}
    </div>
  );
}
