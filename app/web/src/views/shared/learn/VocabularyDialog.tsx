// "Your vocabulary": the cards due when it opened, reviewed one after another (keys 1 to 4, Space or Enter
// for the answer), and every saved word with a search and a delete that asks once more.
import { useState } from "react";
import { counted } from "../../../controls/format";
import { ModalCard } from "../../../controls/ModalCard";
import { ReviewTab } from "./ReviewTab";
import { dueEntries, useVocabulary } from "../../../learn/vocab";
import { WordsTab } from "./WordsTab";
import "../../../learn/learn.css";

export default function VocabularyDialog({ onClose }: { onClose: () => void }) {
  const vocab = useVocabulary();
  // The queue starts from what was due at opening; words that fall due later wait for the next opening.
  const [opened] = useState(() => dueEntries(vocab, Date.now()).map((e) => e.id));
  const [tab, setTab] = useState<"review" | "words">(opened.length ? "review" : "words");
  const due = dueEntries(vocab, Date.now()).length;
  return (
    <ModalCard className="reader-learn-vocab" label="Learn" onClose={onClose}>
      {() => (
        <>
          <header className="reader-learn-vocab-head">
            <div>
              <h2>Learn</h2>
              <p className="pln-dim">{`Your vocabulary · ${counted(vocab.length, "word")}`}</p>
            </div>
            <button type="button" className="pln-btn pln-btn-ghost pln-btn-sm" aria-label="Close" onClick={onClose}>
              ✕
            </button>
          </header>
          <div className="reader-learn-tabs" role="tablist">
            <button type="button" role="tab" aria-selected={tab === "review"} onClick={() => setTab("review")}>
              {due > 0 ? `Review · ${due}` : "Review"}
            </button>
            <button type="button" role="tab" aria-selected={tab === "words"} onClick={() => setTab("words")}>
              Words
            </button>
          </div>
          <div className="reader-learn-vocab-body" role="tabpanel">
            {tab === "review" ? <ReviewTab due={opened} /> : <WordsTab />}
          </div>
        </>
      )}
    </ModalCard>
  );
}
