// The Learn panel at the reader's right edge: the picked bubble word by word with its translation, what a
// picked word means there, saving it, and the way to the vocabulary. Escape closes it and stays here.
import { useEffect, useMemo, useRef } from "react";
import { counted } from "../../../controls/format";
import { isDesktop } from "../../../transport/desktop";
import { languageName } from "../../../translate/languages";
import { useTranslateSettings } from "../../../translate/settings";
import { BubbleWords } from "./BubbleWords";
import { LookupAnswer } from "./LookupAnswer";
import { effectiveEngine, saveLearnSettings, useLearnSettings } from "../../../learn/settings";
import { useSpeech } from "../../../learn/speech";
import type { Pick } from "../../../learn/useLearn";
import { modelToUse, useModelOffer, usePanelLookups } from "../../../learn/usePanelLookups";
import { dueEntries, sameWord, saveWord, useVocabulary } from "../../../learn/vocab";
import { savedIndex, savedWordsIn } from "../../../learn/words";
import { ListenButton } from "../../shared/learn/ListenButton";

interface Props {
  pick: Pick;
  series: string;
  seriesTitle: string;
  chapter: string;
  onClose: () => void;
  onVocabulary: () => void;
}

const ENGINE_NAME: Record<string, string> = { llm: "local model", offline: "built-in translator" };
const engineName = (kind: string) => ENGINE_NAME[kind] ?? "Apple Translation";
const OTHER_ENGINE = (kind: string) => (kind === "offline" ? "The built-in translator" : "Apple Translation");

export function LearnPanel({ pick, series, seriesTitle, chapter, onClose, onVocabulary }: Props) {
  const [{ source, target }] = useTranslateSettings();
  const settings = useLearnSettings();
  const engine = effectiveEngine(settings);
  const l = usePanelLookups(pick);
  const vocab = useVocabulary();
  const speech = useSpeech(source);
  const speak = speech.say;
  const index = useMemo(() => savedIndex(vocab, source), [vocab, source]);
  const saved = useMemo(() => savedWordsIn(l.sentence, index), [l.sentence, index]);
  const offer = useModelOffer(engine.kind !== "llm");
  const panel = useRef<HTMLElement>(null);
  const place = useMemo(() => {
    const q = new URLSearchParams(pick.page.slice(pick.page.indexOf("?") + 1));
    const c = Number(q.get("c"));
    const p = Number(q.get("pg"));
    return { chapterIndex: Number.isInteger(c) ? c : null, page: Number.isInteger(p) ? p + 1 : null };
  }, [pick.page]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || document.querySelector("[aria-modal='true']")) return;
      e.preventDefault();
      e.stopPropagation();
      onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [onClose]);

  const a = l.answer.value;
  const isSaved = !!l.word && vocab.some((e) => sameWord(e, { source, text: l.word }));
  const due = dueEntries(vocab, Date.now()).length;
  const bubbleShown = l.bubble.value;
  const switchToLocalModel = (models: string[]) => {
    saveLearnSettings({ engine: { kind: "llm", url: settings.engine.url, model: modelToUse(models) } });
    if (l.word) void l.pickWord(l.word);
  };

  return (
    <aside ref={panel} className="reader-learn-panel" aria-label="Learn" onKeyDown={(e) => e.stopPropagation()}>
      <header className="reader-learn-head">
        <h3>{`Learn · ${languageName(source)} → ${languageName(target)}`}</h3>
        <button type="button" className="pln-btn pln-btn-ghost pln-btn-sm" aria-label="Close" onClick={onClose}>
          ✕
        </button>
      </header>
      <div className="reader-learn-body">
        <div className="reader-learn-row">
          <span className="pln-hint">Bubble — click a word or select a phrase</span>
          <ListenButton text={l.sentence} speak={speak} label="Listen to the bubble" />
        </div>
        <BubbleWords text={l.sentence} lang={source} saved={saved} onWord={(w) => void l.pickWord(w)} />
        {l.bubble.busy ? (
          <p className="pln-dim">Translating…</p>
        ) : l.bubble.error ? (
          <p className="reader-learn-error">{l.bubble.error}</p>
        ) : bubbleShown ? (
          <p className="reader-learn-bubble-translation">{bubbleShown}</p>
        ) : (
          !settings.autoTranslate && (
            <button type="button" className="pln-btn pln-btn-sm" onClick={() => void l.translateBubble()}>
              Show translation
            </button>
          )
        )}
        <button type="button" className="pln-btn pln-btn-ghost pln-btn-sm" onClick={() => void l.pickWord(l.sentence)}>
          Explain the whole bubble — grammar, examples
        </button>
        {!l.word ? (
          <p className="pln-hint">
            Pick a word to see what it means here, how it's said and more examples.
            {engine.kind !== "llm" &&
              ` With ${engine.kind === "offline" ? "the built-in translator" : "Apple Translation"} you get the translation; pick a local model in the Learn menu for definitions, examples and notes.`}
          </p>
        ) : (
          <section className="reader-learn-lookup">
            <div className="reader-learn-row">
              <span className="reader-learn-picked" lang={source}>
                {l.word}
              </span>
              <ListenButton text={l.word} speak={speak} label="Listen to the word" />
            </div>
            {l.answer.busy && <p className="pln-dim">Looking it up…</p>}
            {l.answer.error && <p className="reader-learn-error">{l.answer.error}</p>}
            {a && <LookupAnswer word={l.word} answer={a} bubbleShown={bubbleShown} speak={speak} lang={source} />}
            {a && a.engine !== "llm" && (
              <div className="pln-hint reader-learn-engine-note">
                {`${OTHER_ENGINE(a.engine)} only gives the translation. Examples, the dictionary form and usage notes come from a local model (LM Studio).`}
                {Array.isArray(offer) && offer.length > 0 && (
                  <button type="button" className="pln-btn pln-btn-sm" onClick={() => switchToLocalModel(offer)}>
                    Use the local model for Learn
                  </button>
                )}
                {offer === "offline" && (
                  <span>LM Studio isn't running — start it and pick a model in the Learn menu.</span>
                )}
                {Array.isArray(offer) && offer.length === 0 && (
                  <span>LM Studio has no model loaded — load one and pick it in the Learn menu.</span>
                )}
              </div>
            )}
            {a && (
              <button
                type="button"
                className="pln-btn pln-btn-accent pln-btn-sm"
                disabled={!isDesktop}
                onClick={() =>
                  saveWord({
                    text: l.word,
                    lookup: a,
                    sentence: l.sentence,
                    source,
                    target,
                    series,
                    seriesTitle,
                    chapter,
                    ...place,
                  })
                }
              >
                {isSaved ? "✓ In your vocabulary — save again to update" : "★ Save to vocabulary"}
              </button>
            )}
            <p className="pln-dim reader-learn-source">
              {[seriesTitle, chapter, place.page !== null && `p. ${place.page}`].filter(Boolean).join(" · ")}
              {` · ${engineName(a?.engine ?? engine.kind)}`}
            </p>
          </section>
        )}
      </div>
      <footer className="reader-learn-foot">
        <button type="button" className="pln-btn pln-btn-ghost pln-btn-sm" onClick={onVocabulary}>
          {`Vocabulary · ${counted(vocab.length, "word")}`}
        </button>
        <button type="button" className="pln-btn pln-btn-sm" onClick={onVocabulary}>
          {due > 0 ? `Review ${due} →` : "Nothing to review"}
        </button>
      </footer>
    </aside>
  );
}
