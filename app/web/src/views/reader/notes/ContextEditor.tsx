// What the local model reads with every page: the story so far, the characters, the suggested terms, the
// reader's instructions, and how many pages it remembers, with the reading and forgetting actions.
import { rememberedText, type NotesState } from "../../../translate/notes/useNotesDraft";

const GENDERS = [
  ["", "—"],
  ["female", "Female"],
  ["male", "Male"],
] as const;

export function ContextEditor({ s }: { s: NotesState }) {
  const d = s.draft;
  if (!d)
    return (
      <p className={s.error ? "pln-notes-error" : "pln-hint"} role={s.error ? "alert" : undefined}>
        {s.error || "Loading…"}
      </p>
    );
  return (
    <>
      <p className="pln-hint">
        The local model reads these with every page. Characters' genders matter most: a page alone doesn't say whether
        “my cousin” is a girl.
      </p>
      <label className="pln-notes-field">
        <span>Story so far</span>
        <textarea
          className="pln-input"
          rows={4}
          placeholder="A few sentences: who's who, what has happened…"
          value={d.summary}
          onChange={(e) => s.edit({ summary: e.target.value })}
        />
      </label>
      <section className="pln-notes-section">
        <h3>Characters</h3>
        {d.characters.map((c, i) => (
          <div key={i} className="pln-notes-character">
            <input
              className="pln-input"
              aria-label="Name"
              placeholder="Name"
              value={c.name}
              onChange={(e) => s.setCharacter(i, { name: e.target.value })}
            />
            <select
              className="pln-input"
              aria-label="Gender"
              value={c.gender}
              onChange={(e) => s.setCharacter(i, { gender: e.target.value })}
            >
              {GENDERS.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </select>
            <input
              className="pln-input"
              aria-label="Notes"
              placeholder="Who they are, how they talk"
              value={c.notes}
              onChange={(e) => s.setCharacter(i, { notes: e.target.value })}
            />
            <button
              type="button"
              className="pln-btn pln-btn-ghost pln-btn-sm"
              aria-label={`Remove ${c.name || "this character"}`}
              onClick={() => s.removeCharacter(i)}
            >
              ✕
            </button>
          </div>
        ))}
        <button type="button" className="pln-btn pln-btn-ghost pln-btn-sm" onClick={s.addCharacter}>
          + Add character
        </button>
      </section>
      {d.suggestions.length > 0 && (
        <section className="pln-notes-section">
          <h3>Suggested for the glossary</h3>
          <ul className="pln-notes-terms">
            {d.suggestions.map((g) => (
              <li key={g.from}>
                <span className="pln-notes-suggestion">
                  <span>
                    {g.from} → {g.to || g.from}
                  </span>
                  {g.note && <span className="pln-hint">{g.note}</span>}
                </span>
                <button
                  type="button"
                  className="pln-btn pln-btn-ghost pln-btn-sm"
                  onClick={() => void s.resolve(g, false)}
                >
                  Dismiss
                </button>
                <button type="button" className="pln-btn pln-btn-sm" onClick={() => void s.resolve(g, true)}>
                  Add
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
      <label className="pln-notes-field">
        <span>Your instructions</span>
        <textarea
          className="pln-input"
          rows={3}
          placeholder={"Keep honorifics (-san, -kun).\nShoya talks rough and casual."}
          value={d.notes}
          onChange={(e) => s.edit({ notes: e.target.value })}
        />
      </label>
      <div className="pln-notes-status">
        <span role="status">{s.result || rememberedText(d.pages)}</span>
        {d.pages > 0 && !s.confirmForget && (
          <button
            type="button"
            className="pln-btn pln-btn-sm"
            disabled={s.reading}
            title="The model reads the chapters translated so far into the story, characters and suggestions (it also does this on its own when a new chapter starts)"
            onClick={() => void s.read()}
          >
            {s.reading ? "Reading…" : "Update from what I've read"}
          </button>
        )}
        {s.confirmForget ? (
          <span className="pln-notes-confirm">
            Forget these notes?
            <button
              type="button"
              className="pln-btn pln-btn-ghost pln-btn-sm"
              onClick={() => s.setConfirmForget(false)}
            >
              No
            </button>
            <button type="button" className="pln-btn pln-btn-danger pln-btn-sm" onClick={() => void s.forget()}>
              Forget
            </button>
          </span>
        ) : (
          <button type="button" className="pln-btn pln-btn-ghost pln-btn-sm" onClick={() => s.setConfirmForget(true)}>
            Forget the notes
          </button>
        )}
      </div>
      {s.error && (
        <p className="pln-notes-error" role="alert">
          {s.error}
        </p>
      )}
    </>
  );
}
