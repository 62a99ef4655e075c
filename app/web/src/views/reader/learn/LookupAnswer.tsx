// A look-up's answer: how it is said and its dictionary form, the translation and meaning, the bubble's
// translation when it adds something, examples to listen to, and the notes.
import type { Lookup } from "../../../api/learn";
import { ListenButton } from "../../shared/learn/ListenButton";

interface Props {
  word: string;
  answer: Lookup;
  /** The bubble's translation as the panel shows it, or null while hidden. */
  bubbleShown: string | null;
  speak: ((text: string) => void) | null;
  lang: string;
}

export function LookupAnswer({ word, answer: a, bubbleShown, speak, lang }: Props) {
  const head = [
    a.reading && `/${a.reading}/`,
    a.lemma && a.lemma.toLowerCase() !== word.toLowerCase() && `← ${a.lemma}`,
    a.part_of_speech,
  ].filter(Boolean);
  const inBubble =
    a.sentence_translation && a.sentence_translation !== a.translation && bubbleShown !== a.sentence_translation;
  const examples = (Array.isArray(a.examples) ? a.examples : []).filter((e) => e?.text);
  return (
    <div className="reader-learn-answer">
      {head.length > 0 && <p className="pln-dim">{head.join(" · ")}</p>}
      {a.translation && <p className="reader-learn-translation">{a.translation}</p>}
      {a.definition && <p>{a.definition}</p>}
      {inBubble && (
        <section>
          <h4>In this bubble</h4>
          <p>{a.sentence_translation}</p>
        </section>
      )}
      {examples.length > 0 && (
        <section>
          <h4>Examples</h4>
          <ul className="reader-learn-examples">
            {examples.map((e, i) => (
              <li key={i}>
                <span lang={lang}>{e.text}</span>
                <ListenButton text={e.text} speak={speak} />
                {e.translation && <span className="pln-dim">{e.translation}</span>}
              </li>
            ))}
          </ul>
        </section>
      )}
      {a.notes && <p className="pln-hint">{a.notes}</p>}
    </div>
  );
}
