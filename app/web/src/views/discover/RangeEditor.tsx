// A volume's chapters corrected in place: kept for the user's own downloads at once, or sent as a fix that
// the catalogue's reviewers check.
import { useState, type FormEvent } from "react";
import { parseChapters } from "../../contrib/chapters";
import { NoticeLine } from "../../controls/NoticeLine";

export const RANGE_ERROR = "Write the chapters as numbers and ranges, like 21-25.";
export const VOLUME_ERROR = "Which volume holds them? Write its number.";

interface Props {
  /** The volume being filled; null when the user names it (new chapters not in a volume yet). */
  volume: number | null;
  initial: string;
  onSave: (volume: number, chapters: number[]) => void;
  /** Sends the range as a fix for review instead; null where Requests is not offered. */
  onSend: ((volume: number | null, text: string) => void) | null;
  onCancel: () => void;
}

/** Whole chapters a text names; null when it names none or anything unreadable. */
export function rangeChapters(text: string): number[] | null {
  const chapters = parseChapters(text)?.map(Number);
  return chapters && chapters.length > 0 && chapters.every(Number.isFinite) ? chapters : null;
}

export function RangeEditor({ volume, initial, onSave, onSend, onCancel }: Props) {
  const [text, setText] = useState(initial);
  const [volText, setVolText] = useState("");
  const [error, setError] = useState("");
  const named = volume ?? (/^\d{1,3}$/.test(volText.trim()) ? Number(volText.trim()) : null);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    const chapters = rangeChapters(text);
    if (named === null) return setError(VOLUME_ERROR);
    if (!chapters) return setError(RANGE_ERROR);
    onSave(named, chapters);
  };
  return (
    <form
      className="pln-drange-edit"
      aria-label={volume === null ? "Put the new chapters in a volume" : "Chapters in this volume"}
      onSubmit={submit}
      onKeyDown={(e) => {
        if (e.key !== "Escape") return;
        // The panel closes on Escape too: this one only closes the editor.
        e.stopPropagation();
        onCancel();
      }}
    >
      {volume === null && (
        <label>
          Volume
          <input
            className="pln-input"
            inputMode="numeric"
            maxLength={3}
            value={volText}
            onChange={(e) => setVolText(e.target.value)}
          />
        </label>
      )}
      <label>
        Chapters
        <input
          className="pln-input"
          value={text}
          maxLength={200}
          autoFocus
          onChange={(e) => {
            setText(e.target.value);
            setError("");
          }}
        />
      </label>
      <button type="submit" className="pln-btn pln-btn-sm pln-btn-accent">
        Use for my downloads
      </button>
      {onSend && (
        <button type="button" className="pln-btn pln-btn-sm pln-btn-ghost" onClick={() => onSend(volume, text)}>
          Send it for review
        </button>
      )}
      <button type="button" className="pln-btn pln-btn-sm pln-btn-ghost" onClick={onCancel}>
        Cancel
      </button>
      {error && <NoticeLine tone="danger">{error}</NoticeLine>}
    </form>
  );
}
