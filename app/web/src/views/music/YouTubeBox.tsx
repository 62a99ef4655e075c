// The YouTube box: a search, or a pasted link added to the saved list; results replace what it covers.
import { useRef, useState, type ReactNode } from "react";
import { errorText } from "../../transport/errors";
import type { MusicStore, YouTubeItem } from "../../music/types";
import { musicEngine } from "../../music/useMusic";
import { parseYoutubeLink } from "../../music/youtube";
import { itemActions, type PickPlaylist } from "./actions";
import { ItemRow } from "./ItemRow";
import { videos } from "../../music/texts";
import { VirtualList } from "./VirtualList";

interface Line {
  text: string;
  error?: boolean;
  playNow?: () => void;
}

export function YouTubeBox({ s, pick, children }: { s: MusicStore; pick: PickPlaylist; children?: ReactNode }) {
  const e = musicEngine();
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState<Line | null>(null);
  const [results, setResults] = useState<{ query: string; items: YouTubeItem[] } | null>(null);
  const asked = useRef(0);
  const isLink = (t: string) => !t.trim() || !!parseYoutubeLink(t);

  const submit = async (value: string) => {
    const t = value.trim();
    if (!t || busy) return;
    const ask = ++asked.current;
    setBusy(true);
    setLine(null);
    try {
      if (parseYoutubeLink(t)) {
        const list = parseYoutubeLink(t)!.list;
        if (list) setLine({ text: "Reading the playlist…" });
        const { entry, items } = await e.addLink(t);
        if (ask !== asked.current) return;
        const x = entry.kind === "playlist" ? `“${entry.title}” (${videos(items.length)})` : "The video";
        if (e.getState().playing) {
          e.addToQueue(items.map((i) => i.path));
          setLine({ text: `${x} is at the end of the queue.`, playNow: () => e.playSaved(entry) });
        } else {
          e.playSaved(entry);
          setLine({ text: entry.kind === "playlist" ? `Playing ${x}.` : "Playing." });
        }
        setText("");
        setResults(null);
      } else {
        const items = await e.search(t);
        if (ask === asked.current) setResults({ query: t, items });
      }
    } catch (err) {
      if (ask === asked.current) setLine({ text: errorText(err), error: true });
    } finally {
      if (ask === asked.current) setBusy(false);
    }
  };

  return (
    <div className="pln-mp-ytbox">
      <form
        className="pln-mp-ytform"
        onSubmit={(ev) => {
          ev.preventDefault();
          void submit(text);
        }}
      >
        <input
          className="pln-input"
          type="text"
          placeholder="Search YouTube or paste a link"
          aria-label="Search YouTube or paste a link"
          value={text}
          onChange={(ev) => {
            setText(ev.target.value);
            setLine(null);
            if (!ev.target.value) setResults(null);
          }}
          onPaste={(ev) => {
            const pasted = ev.clipboardData.getData("text");
            if (!parseYoutubeLink(pasted)) return;
            ev.preventDefault();
            setText(pasted);
            void submit(pasted);
          }}
          onKeyDown={(ev) => {
            if (ev.key === "Escape" && results) {
              ev.stopPropagation();
              setText("");
              setResults(null);
            }
          }}
        />
        <button type="submit" className="pln-btn" disabled={busy}>
          {busy ? "…" : isLink(text) ? "Add" : "Search"}
        </button>
      </form>
      {line && (
        <p className={line.error ? "pln-mp-error" : "pln-mp-dim"} role={line.error ? "alert" : "status"}>
          {line.text}
          {line.playNow && (
            <button type="button" className="pln-btn pln-btn-ghost" onClick={line.playNow}>
              Play now
            </button>
          )}
        </p>
      )}
      {results ? (
        results.items.length === 0 ? (
          <p className="pln-mp-empty">Nothing on YouTube for “{results.query}”.</p>
        ) : (
          <VirtualList
            label="YouTube results"
            items={results.items}
            rowKey={(i) => i.path}
            row={(item) => (
              <ItemRow
                item={item}
                onPlay={() => e.playSearchResult(item)}
                actions={itemActions(e, item, s.favorites, pick)}
              />
            )}
          />
        )
      ) : (
        children
      )}
    </div>
  );
}
