// The Words tab: every saved word, newest first, found by its text, translation or series; each with when
// it is due, where it came from, a way to listen, and a delete that asks once more.
import { useState } from "react";
import { languageName } from "../../../translate/languages";
import { originText } from "../../../learn/origin";
import { useSpeech } from "../../../learn/speech";
import { dueText } from "../../../learn/srs";
import { deleteWord, useVocabulary, type VocabEntry } from "../../../learn/vocab";
import { ListenButton } from "./ListenButton";

function Row({ e, now }: { e: VocabEntry; now: number }) {
  const [asking, setAsking] = useState(false);
  const speech = useSpeech(e.source);
  return (
    <li className="reader-learn-word-row">
      <span className="reader-learn-word-col">
        <span className="reader-learn-word-text">
          <span lang={e.source}>{e.text}</span>
          {e.translation && <span className="pln-dim">{e.translation}</span>}
        </span>
        <span className="pln-dim reader-learn-word-meta">
          {`${dueText(e.srs.due, now)} · ${originText(e) || languageName(e.source)}`}
        </span>
      </span>
      <ListenButton text={e.text} speak={speech.say} />
      <button
        type="button"
        className={`pln-btn pln-btn-sm${asking ? " pln-btn-danger" : " pln-btn-ghost"}`}
        aria-label={asking ? `Delete ${e.text}?` : `Delete ${e.text}`}
        onClick={() => (asking ? deleteWord(e.id) : setAsking(true))}
        onMouseLeave={() => setAsking(false)}
        onBlur={() => setAsking(false)}
      >
        {asking ? "Delete?" : "✕"}
      </button>
    </li>
  );
}

export function WordsTab() {
  const vocab = useVocabulary();
  const [search, setSearch] = useState("");
  const q = search.trim().toLowerCase();
  const listed = q
    ? vocab.filter((e) => [e.text, e.translation, e.seriesTitle].some((t) => t.toLowerCase().includes(q)))
    : vocab;
  const now = Date.now();
  return (
    <div className="reader-learn-words">
      <input
        className="pln-input"
        type="search"
        aria-label="Search words, translations or series"
        placeholder="Search words, translations or series"
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      {listed.length ? (
        <ul>
          {listed.map((e) => (
            <Row key={e.id} e={e} now={now} />
          ))}
        </ul>
      ) : (
        <p className="pln-hint">{vocab.length ? "No word matches." : "No words saved yet."}</p>
      )}
    </div>
  );
}
