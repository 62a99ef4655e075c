// The Review tab: the first card of the queue, its answer on demand, and the four grades (keys 1 to 4).
// Again sends the card to the end of the queue; the other grades take it out.
import { useEffect, useState } from "react";
import { originText } from "../../../learn/origin";
import { useSpeech } from "../../../learn/speech";
import { GRADES, dueText, gradeCard, intervalPreview, type Grade } from "../../../learn/srs";
import { updateCard, useVocabulary, type VocabEntry } from "../../../learn/vocab";
import { ListenButton } from "./ListenButton";

const typing = (t: EventTarget | null) => t instanceof HTMLElement && !!t.closest("input, textarea, select");

/** The sentence with the first occurrence of the word, ignoring case, marked. */
function Quoted({ sentence, word }: { sentence: string; word: string }) {
  const at = word ? sentence.toLowerCase().indexOf(word.toLowerCase()) : -1;
  if (at < 0) return <>“{sentence}”</>;
  return (
    <>
      “{sentence.slice(0, at)}
      <mark>{sentence.slice(at, at + word.length)}</mark>
      {sentence.slice(at + word.length)}”
    </>
  );
}

function Answer({ e }: { e: VocabEntry }) {
  const line = [e.reading && `/${e.reading}/`, e.lemma && `← ${e.lemma}`, e.pos].filter(Boolean);
  const example = e.examples.find((x) => x.text);
  return (
    <div className="reader-learn-answer">
      {(e.reading || e.lemma) && <p className="pln-dim">{line.join(" · ")}</p>}
      {e.translation && <p className="reader-learn-translation">{e.translation}</p>}
      {e.definition && <p>{e.definition}</p>}
      {e.sentenceTranslation && <p>{e.sentenceTranslation}</p>}
      {example && (
        <p className="pln-dim">
          {example.text}
          {example.translation && ` — ${example.translation}`}
        </p>
      )}
    </div>
  );
}

export function ReviewTab({ due }: { due: readonly string[] }) {
  const vocab = useVocabulary();
  const [queue, setQueue] = useState(() =>
    due.filter((id) => vocab.some((e) => e.id === id && !(e.srs.due > Date.now()))),
  );
  const [shown, setShown] = useState(false);
  const card = vocab.find((e) => e.id === queue[0]);
  const speech = useSpeech(card?.source ?? "en");

  const grade = (g: Grade) => {
    if (!card) return;
    const now = Date.now();
    updateCard(card.id, gradeCard(card.srs, g, now), now);
    setShown(false);
    setQueue((q) => (g === 0 ? [...q.slice(1), q[0]] : q.slice(1)));
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!card || typing(e.target) || e.altKey || e.ctrlKey || e.metaKey) return;
      if (!shown && (e.key === " " || e.key === "Enter")) {
        e.preventDefault();
        setShown(true);
      } else if (shown && ["1", "2", "3", "4"].includes(e.key)) {
        e.preventDefault();
        grade((Number(e.key) - 1) as Grade);
      }
    };
    // Ahead of the dialog, which keeps every key from what lies behind it.
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  });

  if (!card) {
    if (!vocab.length)
      return (
        <div className="reader-learn-empty">
          <h3>No words yet</h3>
          <p className="pln-hint">
            Turn on Learn in the reader (L), click a speech bubble and save the words you want to remember.
          </p>
        </div>
      );
    const now = Date.now();
    const future = vocab.map((e) => e.srs.due).filter((d) => d > now);
    const next = future.length ? Math.min(...future) : now;
    return (
      <div className="reader-learn-empty">
        <h3>All caught up</h3>
        <p className="pln-hint">{`Next review ${dueText(next, now)}. Keep reading and save new words from the bubbles.`}</p>
      </div>
    );
  }

  return (
    <div className="reader-learn-card">
      <p className="pln-dim reader-learn-left">{`${queue.length} left`}</p>
      <div className="reader-learn-row">
        <span className="reader-learn-picked" lang={card.source}>
          {card.text}
        </span>
        <ListenButton text={card.text} speak={speech.say} />
      </div>
      {card.sentence && (
        <p className="reader-learn-sentence" lang={card.source}>
          <Quoted sentence={card.sentence} word={card.text} />
        </p>
      )}
      <p className="pln-dim">{originText(card)}</p>
      {!shown ? (
        <button type="button" className="pln-btn pln-btn-accent" onClick={() => setShown(true)}>
          Show answer
        </button>
      ) : (
        <>
          <Answer e={card} />
          <div className="reader-learn-grades">
            {GRADES.map(({ grade: g, label }) => (
              <button key={g} type="button" className="pln-btn" onClick={() => grade(g)}>
                <span>{label}</span>
                <span className="pln-dim">{`${intervalPreview(card.srs, g)} · ${g + 1}`}</span>
              </button>
            ))}
          </div>
        </>
      )}
    </div>
  );
}
