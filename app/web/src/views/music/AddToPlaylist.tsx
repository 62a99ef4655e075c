// Add to a playlist: every playlist (those that hold all the items already disabled), or a new one.
import type { MusicItem, MusicStore } from "../../music/types";
import { musicEngine } from "../../music/useMusic";
import { BackLine } from "./icons";
import { NameForm } from "./NameForm";

export interface Picking {
  items: MusicItem[];
  name: string;
}

export function AddToPlaylist({
  s,
  picking,
  done,
}: {
  s: MusicStore;
  picking: Picking;
  /** Closes the picker; with the playlist's name when something was added. */
  done: (addedTo?: string) => void;
}) {
  const e = musicEngine();
  const keys = picking.items.map((i) => i.path);
  return (
    <div className="pln-mp-tab pln-mp-picker">
      <BackLine label="Cancel" onClick={() => done()} />
      <h3 className="pln-mp-heading">Add to a playlist</h3>
      <p className="pln-mp-dim">{picking.name}</p>
      <div className="pln-mp-choices">
        {s.playlists.map((p) => {
          const full = keys.every((k) => p.paths.includes(k));
          return (
            <button
              key={p.id}
              type="button"
              className="pln-mp-choice"
              disabled={full}
              onClick={() => {
                e.addToPlaylist(p.id, picking.items);
                done(p.name);
              }}
            >
              <span>{p.name}</span>
              {full && <span className="pln-mp-dim">Already in it</span>}
            </button>
          );
        })}
      </div>
      <NameForm
        submit="Create"
        onSubmit={(name) => {
          const p = e.createPlaylist(name, picking.items);
          done(p.name);
        }}
      />
    </div>
  );
}
