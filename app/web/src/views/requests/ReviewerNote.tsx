// "Note for the reviewer": optional, cleaned and cut to its limit as it is typed.
import { cleanInput, LIMITS } from "../../contrib/clean";

export function ReviewerNote({ note, onNote }: { note: string; onNote: (note: string) => void }) {
  return (
    <label className="pln-request-field">
      <span className="pln-request-label">
        <span>
          Note for the reviewer <span className="pln-dim">(optional)</span>
        </span>
        <span className="pln-dim">{`${note.length}/${LIMITS.note}`}</span>
      </span>
      <textarea
        className="pln-input"
        rows={3}
        value={note}
        onChange={(e) => onNote(cleanInput(e.target.value, LIMITS.note, true))}
      />
    </label>
  );
}
