// "This series' translation": the glossary with every engine, and with a local model the story, characters,
// suggestions and instructions it reads with every page. Edits of the context stay in the dialog until saved.
import { ModalCard } from "../../../controls/ModalCard";
import type { EngineSetting } from "../../../translate/settings";
import type { GlossaryEntry } from "../../../translate/requests";
import { ContextEditor } from "./ContextEditor";
import { GlossaryEditor } from "./GlossaryEditor";
import { useNotesDraft, type NotesTranslator } from "../../../translate/notes/useNotesDraft";
import "./notes.css";

export interface SeriesNotesTranslator extends NotesTranslator {
  engine: EngineSetting;
  source: string;
  target: string;
  glossary: GlossaryEntry[];
  addTerm: (from: string, to: string) => void;
  removeTerm: (from: string) => void;
}

interface Props {
  title: string;
  translator: SeriesNotesTranslator;
  onClose: () => void;
}

export default function SeriesNotesDialog({ title, translator: t, onClose }: Props) {
  const s = useNotesDraft(t);
  const llm = t.engine.kind === "llm";
  return (
    <ModalCard className="pln-notes" label="This series' translation" onClose={onClose}>
      {() => (
        <>
          <header className="pln-notes-head">
            <h2>Translate · this series</h2>
            <p className="pln-dim">{title}</p>
          </header>
          <div className="pln-notes-body">
            <GlossaryEditor
              glossary={t.glossary}
              source={t.source || "en"}
              target={t.target}
              addTerm={t.addTerm}
              removeTerm={t.removeTerm}
            />
            {llm ? (
              <ContextEditor s={s} />
            ) : (
              <p className="pln-hint">
                With a local model (Settings → Translate) this also keeps the story and the characters, so translations
                follow who's talking.
              </p>
            )}
            {!llm && s.error && (
              <p className="pln-notes-error" role="alert">
                {s.error}
              </p>
            )}
          </div>
          <footer className="pln-notes-foot">
            {llm ? (
              <>
                <button type="button" className="pln-btn pln-btn-ghost" onClick={onClose}>
                  Cancel
                </button>
                <button
                  type="button"
                  className="pln-btn pln-btn-accent"
                  disabled={!s.draft || s.saving}
                  onClick={() => void s.save().then((ok) => ok && onClose())}
                >
                  {s.saving ? "Saving…" : "Save & retranslate"}
                </button>
              </>
            ) : (
              <button type="button" className="pln-btn pln-btn-accent" onClick={onClose}>
                Done
              </button>
            )}
          </footer>
        </>
      )}
    </ModalCard>
  );
}
