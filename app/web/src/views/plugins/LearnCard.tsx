// The body of Learn's card on the Plugins page (the page draws its name and tagline): what it is, how many
// words wait, a way into the vocabulary, and the switch that shows or hides the reader's Learn button.
import { lazy, Suspense, useState } from "react";
import { counted } from "../../controls/format";
import { ReaderButtonSwitch } from "../../controls/ReaderButtonSwitch";
import { isDesktop } from "../../transport/desktop";
import { learnPluginOn, setLearnPlugin } from "../../learn/settings";
import { dueEntries, useVocabulary } from "../../learn/vocab";

const VocabularyDialog = lazy(() => import("../shared/learn/VocabularyDialog"));

export const LEARN_CARD = {
  name: "Learn",
  tagline: "Learn languages with your manga",
  description:
    "Click a speech bubble to see its words one by one: what each means there, how it's said, examples, and the bubble translated. Save the words you want to keep and review them as flashcards.",
  features: [
    "Finds the speech bubbles on each page and frames them",
    "Explains a word or a phrase where it was used, with a local model or the built-in translator",
    "Keeps a vocabulary with spaced-repetition review",
    "Marks the bubbles that hold words you saved",
  ],
};

export function LearnCard() {
  const [on, setOn] = useState(learnPluginOn);
  const [open, setOpen] = useState(false);
  const vocab = useVocabulary();
  const due = dueEntries(vocab, Date.now()).length;
  const turn = (to: boolean) => {
    setLearnPlugin(to);
    setOn(to);
  };
  const note = vocab.length
    ? `${counted(vocab.length, "word")} saved${due ? ` · ${due} to review` : ""}. Press Learn in the reader, or L.`
    : "Press Learn in the reader's top bar, or L.";
  return (
    <div className="pln-plugin-body">
      <p className="pln-hint">{LEARN_CARD.description}</p>
      <ul>
        {LEARN_CARD.features.map((f) => (
          <li key={f}>{f}</li>
        ))}
      </ul>
      {!isDesktop ? (
        <p className="pln-hint">Available in the Pagelin desktop app for now.</p>
      ) : (
        <ReaderButtonSwitch
          button="Learn"
          on={on}
          turn={turn}
          hint={note}
          actions={
            <button type="button" className="pln-btn pln-btn-accent" onClick={() => setOpen(true)}>
              {due ? `Review ${due}` : "Vocabulary"}
            </button>
          }
        />
      )}
      {open && (
        <Suspense fallback={null}>
          <VocabularyDialog onClose={() => setOpen(false)} />
        </Suspense>
      )}
    </div>
  );
}
