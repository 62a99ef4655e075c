// The series' glossary in the notes dialog: its terms with a remove button each, and two inputs to add one.
import { useState } from "react";
import { languageName } from "../../../translate/languages";
import type { GlossaryEntry } from "../../../translate/requests";

interface Props {
  glossary: readonly GlossaryEntry[];
  source: string;
  target: string;
  addTerm: (from: string, to: string) => void;
  removeTerm: (from: string) => void;
}

export function GlossaryEditor({ glossary, source, target, addTerm, removeTerm }: Props) {
  const [from, setFrom] = useState("");
  const [to, setTo] = useState("");
  const add = () => {
    if (!from.trim()) return;
    addTerm(from, to);
    setFrom("");
    setTo("");
  };
  const onEnter = (e: { key: string; preventDefault(): void }) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    add();
  };
  return (
    <section className="pln-notes-section">
      <h3>Glossary</h3>
      {glossary.length > 0 && (
        <ul className="pln-notes-terms">
          {glossary.map((g) => (
            <li key={g.from}>
              <span>{g.from}</span>
              <span aria-hidden="true">→</span>
              <span className={g.to ? "" : "pln-dim"}>{g.to || "kept as is"}</span>
              <button
                type="button"
                className="pln-btn pln-btn-ghost pln-btn-sm"
                title="Remove"
                aria-label={`Remove ${g.from} from the glossary`}
                onClick={() => removeTerm(g.from)}
              >
                ✕
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="pln-notes-add">
        <input
          className="pln-input"
          aria-label="Term"
          placeholder={`${languageName(source)} (a name, a place…)`}
          value={from}
          onChange={(e) => setFrom(e.target.value)}
          onKeyDown={onEnter}
        />
        <input
          className="pln-input"
          aria-label="Rendering"
          placeholder={`${languageName(target)} — empty: kept as is`}
          value={to}
          onChange={(e) => setTo(e.target.value)}
          onKeyDown={onEnter}
        />
        <button type="button" className="pln-btn pln-btn-sm" disabled={!from.trim()} onClick={add}>
          Add
        </button>
      </div>
      <p className="pln-hint">
        Names and terms translated a set way (“Light” stays “Light”, not “la luz”). Changes apply at once.
      </p>
    </section>
  );
}
