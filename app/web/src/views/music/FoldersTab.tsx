// Your music folders: each with its songs; a click plays them; removing one never touches the files.
import { folderName, liesUnder } from "../../music/library";
import type { MusicStore } from "../../music/types";
import { musicEngine } from "../../music/useMusic";
import { IconButton, MusicIcon } from "./icons";
import { songs } from "../../music/texts";

export function FoldersTab({ s }: { s: MusicStore }) {
  const e = musicEngine();
  return (
    <div className="pln-mp-tab">
      <div className="pln-mp-folders">
        {s.folders.map((f) => {
          const under = s.tracks.filter((t) => liesUnder(t.path, f));
          const name = folderName(f);
          return (
            <div key={f} className="pln-mp-row pln-mp-folder">
              <button
                type="button"
                className="pln-mp-row-main"
                title={`Play ${name}`}
                onClick={() => e.playList(under.map((t) => t.path))}
              >
                <span className="pln-mp-art" style={{ width: 34, height: 34 }}>
                  <MusicIcon name="folder" />
                </span>
                <span className="pln-mp-row-text">
                  <span className="pln-mp-row-title">{name}</span>
                  <span className="pln-mp-row-line" title={f}>
                    {f}
                  </span>
                </span>
                <span className="pln-mp-row-time">{s.scanning && under.length === 0 ? "…" : songs(under.length)}</span>
              </button>
              <span className="pln-mp-row-actions">
                <IconButton
                  label={`Stop playing music from ${name}`}
                  icon="close"
                  size={14}
                  onClick={() => e.removeFolder(f)}
                />
              </span>
            </div>
          );
        })}
      </div>
      <div className="pln-mp-actions-line">
        <button type="button" className="pln-btn" onClick={() => void e.addFolders()}>
          Add folders
        </button>
        <button type="button" className="pln-btn" disabled={s.scanning} onClick={() => void e.scan()}>
          {s.scanning ? "Scanning your music…" : "Rescan your folders"}
        </button>
      </div>
      <p className="pln-mp-note">You can pick several folders at once. Removing one never deletes your files.</p>
    </div>
  );
}
