// The body of Music's card on the Plugins page (the page draws its name, tagline and version): what it does,
// and its switch, folders and state.
import { NewPill } from "../shared/NewPill";
import { isDesktop } from "../../transport/desktop";
import { musicEngine, useMusicOn, useMusicStore } from "../../music/useMusic";
import { folders, songs } from "../../music/texts";
import "../music/music.css";

export const MUSIC_CARD = {
  name: "Music",
  tagline: "Your music while you read",
  features: [
    ["Plays your own music folders: MP3, AAC/M4A, FLAC and WAV", true],
    ["Sits in the top bar or floats over the page, also in full screen", true],
    ["Albums, playlists, favourites, shuffle, repeat and crossfade", true],
    ["YouTube videos and playlists in the same queue", true],
    ["Your keyboard's media keys and the phone remote", true],
    ["Lyrics", false],
  ] as [string, boolean][],
};

function Info() {
  return (
    <>
      <p className="pln-hint">
        Plays the music you keep on this computer while you read. The player sits in the top bar next to the CPU and
        memory meter, or floats over the page; it keeps playing while you read, also in full screen, and answers your
        keyboard's media keys. Pagelin plays your files where they are: it copies and uploads nothing. MP3, AAC/M4A,
        FLAC and WAV play everywhere; OGG and Opus depend on your system. YouTube links play in YouTube's own player,
        with its ads.
      </p>
      <ul className="pln-plugin-features">
        {MUSIC_CARD.features.map(([text, ready]) => (
          <li key={text} data-ready={ready}>
            {text}
            {!ready && <span className="pln-faint"> · soon</span>}
          </li>
        ))}
      </ul>
    </>
  );
}

function TurnOff() {
  return (
    <button type="button" className="pln-btn" onClick={() => musicEngine().setPluginOn(false)}>
      Turn off
    </button>
  );
}

export function MusicCard() {
  const e = musicEngine();
  const on = useMusicOn();
  const s = useMusicStore();
  const state = () => {
    if (!isDesktop) return <p className="pln-hint">Available in the desktop app.</p>;
    if (!on)
      return (
        <>
          <p className="pln-hint">The music player is hidden.</p>
          <button type="button" className="pln-btn pln-btn-accent" onClick={() => e.setPluginOn(true)}>
            Turn on
          </button>
        </>
      );
    if (s.folders.length === 0)
      return (
        <>
          <p className="pln-hint">
            Choose the folder your music is in — here, or from Music in the top bar. Pagelin plays it from there;
            nothing is copied.
          </p>
          <div className="pln-plugin-actions">
            <button type="button" className="pln-btn pln-btn-accent" onClick={() => void e.addFolders()}>
              Choose a music folder
            </button>
            <TurnOff />
          </div>
        </>
      );
    return (
      <>
        <p className="pln-hint">
          {s.scanning && s.tracks.length === 0
            ? "Scanning your music…"
            : `${songs(s.tracks.length)} in ${folders(s.folders.length)}. The player sits in the top bar.`}
        </p>
        <ul className="pln-mp-card-folders">
          {s.folders.map((f) => (
            <li key={f}>
              <span className="pln-mp-card-path">{f}</span>
              <button
                type="button"
                className="pln-btn pln-btn-ghost"
                title="Remove this folder"
                onClick={() => e.removeFolder(f)}
              >
                Remove
              </button>
            </li>
          ))}
        </ul>
        <div className="pln-plugin-actions">
          <button type="button" className="pln-btn" onClick={() => void e.addFolders()}>
            Add a folder
          </button>
          <TurnOff />
        </div>
      </>
    );
  };
  return (
    <div className="pln-plugin-body">
      <NewPill id="plugin-music" />
      <Info />
      {state()}
    </div>
  );
}
