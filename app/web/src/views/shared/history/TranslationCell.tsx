// One bubble's translation: the text as a button that opens an editor, and for a correction the
// "edited" tag with its "Undo".
import { useEffect, useRef, useState, type KeyboardEvent } from "react";

const rowsFor = (text: string) => Math.min(5, Math.max(2, Math.ceil(text.length / 38)));

export function TranslationCell({
  text,
  machine,
  edited,
  lang,
  save,
}: {
  text: string;
  /** The engine's own translation, when known. */
  machine: string | undefined;
  edited: boolean;
  lang: string;
  /** Resolves false when the back end refused; null takes the correction back. */
  save: (text: string | null) => Promise<boolean>;
}) {
  const [draft, setDraft] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const box = useRef<HTMLTextAreaElement>(null);
  const shown = useRef<HTMLButtonElement>(null);
  const editing = draft !== null;
  // Where the focus goes when the editor or the Undo link that held it goes away.
  const refocus = useRef(false);

  useEffect(() => {
    if (!editing) return;
    box.current?.focus();
    box.current?.select();
  }, [editing]);
  useEffect(() => {
    if (editing || !refocus.current || !shown.current) return;
    refocus.current = false;
    shown.current.focus();
  });

  const close = () => {
    refocus.current = true;
    setDraft(null);
  };
  const run = async (value: string | null) => {
    setSaving(true);
    const ok = await save(value);
    setSaving(false);
    if (ok) close();
  };
  const blank = !draft?.trim();

  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      close();
    } else if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      if (!blank && !saving) void run(draft);
    }
  };

  if (editing)
    return (
      <div className="pln-trh-editor">
        <textarea
          ref={box}
          className="pln-input"
          aria-label="Correct this translation"
          lang={lang}
          rows={rowsFor(draft)}
          value={draft}
          onChange={(e) => setDraft(e.target.value)}
          onKeyDown={onKey}
        />
        <div className="pln-trh-editor-buttons">
          <button type="button" className="pln-btn pln-btn-ghost" onClick={close}>
            Cancel
          </button>
          <button
            type="button"
            className="pln-btn pln-btn-accent"
            disabled={saving || blank}
            onClick={() => void run(draft)}
          >
            Save
          </button>
        </div>
      </div>
    );

  const said = edited && machine !== undefined;
  return (
    <div className="pln-trh-cell">
      <button
        ref={shown}
        type="button"
        className="pln-trh-out"
        lang={lang}
        title={
          said
            ? `Your correction — the translation said: “${machine}”. Click to edit.`
            : "Click to correct this translation"
        }
        onClick={() => setDraft(text)}
      >
        {text}
      </button>
      {edited && (
        <span className="pln-trh-edited">
          <span className="pln-trh-tag">edited</span>
          <button
            type="button"
            className="pln-link"
            disabled={saving}
            title={machine !== undefined ? `Back to “${machine}”` : "Back to the translation"}
            onClick={() => void run(null)}
          >
            Undo
          </button>
        </span>
      )}
    </div>
  );
}
