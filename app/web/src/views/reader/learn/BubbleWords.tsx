// The picked bubble's text word by word: each word a button (Enter or Space picks it too), saved ones
// marked; a phrase selected with the mouse is picked as well, when the bubble holds its first word.
import type { KeyboardEvent } from "react";
import { segments, selectedPhrase } from "../../../learn/words";

interface Props {
  text: string;
  lang: string;
  saved: readonly string[];
  onWord: (text: string) => void;
}

export function BubbleWords({ text, lang, saved, onWord }: Props) {
  const savedLower = new Set(saved.map((w) => w.toLowerCase()));
  const onMouseUp = () => {
    const phrase = selectedPhrase(window.getSelection?.()?.toString() ?? "");
    const first = phrase.split(" ")[0];
    if (phrase && first && text.includes(first)) onWord(phrase);
  };
  const onKey = (e: KeyboardEvent, w: string) => {
    if (e.key !== "Enter" && e.key !== " ") return;
    e.preventDefault();
    onWord(w);
  };
  return (
    <p className="reader-learn-text" lang={lang} onMouseUp={onMouseUp}>
      {segments(text, lang).map((s, i) =>
        s.word ? (
          <span
            key={i}
            role="button"
            tabIndex={0}
            className={`reader-learn-word${savedLower.has(s.text.toLowerCase()) ? " is-saved" : ""}`}
            title={savedLower.has(s.text.toLowerCase()) ? "In your vocabulary" : undefined}
            onClick={() => window.getSelection?.()?.isCollapsed !== false && onWord(s.text)}
            onKeyDown={(e) => onKey(e, s.text)}
          >
            {s.text}
          </span>
        ) : (
          <span key={i}>{s.text}</span>
        ),
      )}
    </p>
  );
}
