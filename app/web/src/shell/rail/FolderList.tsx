// The rail's list of library folders under Library: choose one, choose its series, reconnect a network
// library, remove a folder; and the Add library button.
import type { Ref } from "react";
import { rootName } from "../../library/roots";
import type { LibraryApi } from "../../library/useLibrary";

interface Props {
  listRef: Ref<HTMLDivElement>;
  folders: LibraryApi["folders"];
  libraryShown: boolean;
  openLibrary: () => void;
  addLibrary: () => void;
  chooseSeries: (root: string) => void;
}

export function FolderList({ listRef, folders, libraryShown, openLibrary, addLibrary, chooseSeries }: Props) {
  return (
    <div className="pln-rail-folders" ref={listRef}>
      {folders.roots.map((r, i) => {
        const info = folders.rootInfo[r];
        const offline = !!info?.network && info.online === false;
        return (
          <div key={r} className={`pln-rail-folder${folders.selectedRoot === r && libraryShown ? " pln-active" : ""}`}>
            <button
              type="button"
              className="pln-rail-folder-name"
              title={r}
              onClick={() => {
                folders.setSelectedRoot(r);
                openLibrary();
              }}
            >
              {info?.network && (
                <span className="pln-rail-folder-kind" aria-label={offline ? "Offline" : "Network"}>
                  {offline ? "⊘" : "⇄"}
                </span>
              )}
              <span className="pln-rail-folder-label">{rootName(r)}</span>
              {i === 0 && <span className="pln-rail-first">1st</span>}
            </button>
            <button
              type="button"
              className="pln-rail-folder-btn"
              title="Choose series"
              aria-label="Choose series"
              onClick={() => chooseSeries(r)}
            >
              ☰
            </button>
            {offline && (
              <button
                type="button"
                className="pln-rail-folder-btn"
                title="Reconnect this network library"
                aria-label="Reconnect this network library"
                onClick={() => void folders.reconnectRoot(r)}
              >
                ↻
              </button>
            )}
            <button
              type="button"
              className="pln-rail-folder-btn"
              title="Remove folder (keeps the files on disk)"
              aria-label="Remove folder (keeps the files on disk)"
              onClick={() => void folders.removeLibraryFolder(r)}
            >
              ✕
            </button>
          </div>
        );
      })}
      <button type="button" className="pln-rail-add" disabled={folders.scanning} onClick={addLibrary}>
        {folders.scanning ? "Scanning…" : "Add library"}
      </button>
    </div>
  );
}
