// The tag rules: every label with its count, cycled off → show only → hidden → off; words that hide series;
// all or any of the show-only labels; how many series are shown and hidden.
import { useState } from "react";
import { isAdultLabel } from "../../discover/items";
import {
  addWord,
  cycleLabel,
  FILTER_FIELD_AFTER,
  labelState,
  removeWord,
  shownLabels,
  type Label,
  type TagRules,
} from "../../discover/tagRules";

interface Props {
  labels: readonly Label[];
  rules: TagRules;
  onChange: (rules: TagRules) => void;
  shown: number;
  hidden: number;
}

const STATE_TITLE = {
  off: "Click to show only these",
  only: "Showing only these — click to hide",
  hidden: "Hidden — click to clear",
};

export function TagRulesPanel({ labels, rules, onChange, shown, hidden }: Props) {
  const [filter, setFilter] = useState("");
  const [all, setAll] = useState(false);
  const [word, setWord] = useState("");
  const view = shownLabels(labels, rules, filter, all);
  const submitWord = () => {
    onChange(addWord(rules, word));
    setWord("");
  };
  return (
    <section className="pln-dtags" aria-label="Tag rules">
      <p className="pln-dtags-counts">
        {shown.toLocaleString()} shown · {hidden.toLocaleString()} hidden
      </p>
      {labels.length > FILTER_FIELD_AFTER && (
        <input
          type="search"
          className="pln-input pln-dtags-filter"
          placeholder="Filter tags…"
          aria-label="Filter tags"
          value={filter}
          onChange={(e) => setFilter(e.target.value)}
        />
      )}
      {rules.include.length > 1 && (
        <div className="pln-dtags-match" role="radiogroup" aria-label="Show series with">
          {(["all", "any"] as const).map((m) => (
            <button
              key={m}
              type="button"
              role="radio"
              aria-checked={rules.match === m}
              className={`pln-chip${rules.match === m ? " pln-on" : ""}`}
              onClick={() => onChange({ ...rules, match: m })}
            >
              {m === "all" ? "All of them" : "Any of them"}
            </button>
          ))}
        </div>
      )}
      <div className="pln-dtags-list">
        {view.shown.map((l) => {
          const state = labelState(rules, l.label);
          return (
            <button
              key={l.label}
              type="button"
              className={`pln-chip pln-dtag-${state}`}
              data-state={state}
              data-kind={l.kind}
              title={STATE_TITLE[state]}
              onClick={() => onChange(cycleLabel(rules, l.label))}
            >
              {state === "hidden" && <span aria-hidden="true">⊘ </span>}
              {l.label}
              {isAdultLabel(l.label) && (
                <span className="pln-dtag-adult" title="Counts as 18+">
                  18+
                </span>
              )}
              <span className="pln-chip-count">{l.count}</span>
            </button>
          );
        })}
      </div>
      {(view.folded || all) && !filter.trim() && (
        <button type="button" className="pln-btn pln-btn-ghost" onClick={() => setAll(!all)}>
          {all ? "Show fewer" : `Show all ${labels.length} tags`}
        </button>
      )}
      <form
        className="pln-dtags-words"
        onSubmit={(e) => {
          e.preventDefault();
          submitWord();
        }}
      >
        <input
          className="pln-input"
          placeholder="Hide series with a word…"
          aria-label="Hide series with a word"
          value={word}
          onChange={(e) => setWord(e.target.value)}
        />
        <button type="submit" className="pln-btn" disabled={!word.trim()}>
          Hide
        </button>
      </form>
      {rules.words.length > 0 && (
        <div className="pln-dtags-list" aria-label="Hidden words">
          {rules.words.map((w) => (
            <button
              key={w}
              type="button"
              className="pln-chip pln-dtag-hidden"
              title="Stop hiding this word"
              onClick={() => onChange(removeWord(rules, w))}
            >
              {w} <span aria-hidden="true">✕</span>
            </button>
          ))}
        </div>
      )}
    </section>
  );
}
