// The series' details of a contribution, folded under one summary: text fields, genre chips in the
// catalogue's spelling, and a preview of an https cover.
import { useState } from "react";
import { cleanInput, LIMITS } from "../../contrib/clean";
import { changedFields, DETAIL_FIELDS, fieldLabel, STATUSES, type FieldKey, type FormValues } from "../../contrib/form";

interface Props {
  values: FormValues;
  base: FormValues | null;
  genres: readonly string[];
  titleError?: string;
  onChange: (v: FormValues) => void;
}

const MULTILINE: Partial<Record<FieldKey, true>> = { altTitles: true, description: true };
const LIMIT: Partial<Record<FieldKey, number>> = {
  title: LIMITS.title,
  author: LIMITS.author,
  coverImage: LIMITS.coverImage,
  altTitles: LIMITS.altTitles,
  description: LIMITS.description,
  chapters: 5,
};

function summary(v: FormValues, base: FormValues | null): string {
  if (base) {
    const n = changedFields(v, base).filter((k) => (DETAIL_FIELDS as readonly string[]).includes(k)).length;
    if (n > 0) return `${n} changed`;
  }
  const filled = DETAIL_FIELDS.filter((k) => (k === "genres" ? v.genres.length > 0 : !!String(v[k]).trim())).length;
  if (filled === 0) return "Title, author, status, genres…";
  if (!v.title.trim()) return "Title missing";
  return `${filled} of ${DETAIL_FIELDS.length} filled`;
}

export function SeriesDetails({ values, base, genres, titleError, onChange }: Props) {
  const [open, setOpen] = useState(true);
  const changed = base ? changedFields(values, base) : [];
  const set = (k: FieldKey, text: string) =>
    onChange({
      ...values,
      [k]: k === "chapters" ? text.replace(/\D/g, "").slice(0, 5) : cleanInput(text, LIMIT[k] ?? 500, !!MULTILINE[k]),
    });
  const mark = (k: FieldKey) =>
    base &&
    changed.includes(k) && (
      <span className="pln-changed-mark">
        Changed{" "}
        <button type="button" className="pln-linkbtn" onClick={() => onChange({ ...values, [k]: base[k] })}>
          Undo
        </button>{" "}
        <span className="pln-dim">
          Was: {(k === "genres" ? base.genres.join(", ") : String(base[k]).replace(/\n/g, ", ")) || "empty"}
        </span>
      </span>
    );
  return (
    <section className="pln-contrib-details">
      <button type="button" className="pln-contrib-fold" aria-expanded={open} onClick={() => setOpen(!open)}>
        Series details <span className="pln-dim">{summary(values, base)}</span>
      </button>
      {open &&
        DETAIL_FIELDS.map((k) => (
          <div key={k} className={`pln-request-field${changed.includes(k) ? " pln-changed" : ""}`}>
            <label className="pln-request-label" htmlFor={`pln-contrib-${k}`}>
              {fieldLabel(k)}
            </label>
            {k === "genres" ? (
              <GenreChips
                id={`pln-contrib-${k}`}
                value={values.genres}
                known={genres}
                onChange={(g) => onChange({ ...values, genres: g })}
              />
            ) : k === "status" ? (
              <select
                id={`pln-contrib-${k}`}
                className="pln-input"
                value={values.status}
                onChange={(e) => set(k, e.target.value)}
              >
                <option value="">—</option>
                {STATUSES.map((s) => (
                  <option key={s}>{s}</option>
                ))}
              </select>
            ) : MULTILINE[k] ? (
              <textarea
                id={`pln-contrib-${k}`}
                className="pln-input"
                rows={k === "description" ? 5 : 2}
                placeholder={k === "altTitles" ? "One per line" : undefined}
                value={values[k]}
                onChange={(e) => set(k, e.target.value)}
              />
            ) : (
              <input
                id={`pln-contrib-${k}`}
                className="pln-input"
                inputMode={k === "chapters" ? "numeric" : undefined}
                value={values[k] as string}
                aria-invalid={k === "title" && !!titleError}
                onChange={(e) => set(k, e.target.value)}
              />
            )}
            {k === "title" && titleError && <p className="pln-request-error">{titleError}</p>}
            {k === "coverImage" && values.coverImage.startsWith("https://") && (
              <img className="pln-contrib-cover" src={values.coverImage} alt="Cover preview" />
            )}
            {mark(k)}
          </div>
        ))}
    </section>
  );
}

export const unknownGenresText = (unknown: string[]) =>
  unknown.length === 1
    ? `${unknown[0]} isn't a genre in the catalog yet. Check the spelling.`
    : `${unknown.slice(0, -1).join(", ")} and ${unknown[unknown.length - 1]} aren't genres in the catalog yet. Check the spelling.`;

function GenreChips({
  id,
  value,
  known,
  onChange,
}: {
  id: string;
  value: string[];
  known: readonly string[];
  onChange: (g: string[]) => void;
}) {
  const [text, setText] = useState("");
  const lower = new Set(known.map((g) => g.toLowerCase()));
  const add = (...raw: string[]) => {
    const out = [...value];
    for (const r of raw) {
      const t = cleanInput(r, LIMITS.genre).trim();
      const spelled = known.find((g) => g.toLowerCase() === t.toLowerCase()) ?? t;
      if (t && !out.some((g) => g.toLowerCase() === spelled.toLowerCase())) out.push(spelled);
    }
    if (out.length !== value.length) onChange(out);
    setText("");
  };
  const q = text.trim().toLowerCase();
  const suggestions = q
    ? known
        .filter((g) => g.toLowerCase().includes(q) && !value.some((v) => v.toLowerCase() === g.toLowerCase()))
        .slice(0, 6)
    : [];
  const unknown = value.filter((g) => !lower.has(g.toLowerCase()));
  return (
    <div className="pln-genres">
      <div className="pln-genre-chips">
        {value.map((g) => (
          <span
            key={g}
            className={`pln-genre-chip${lower.has(g.toLowerCase()) ? "" : " pln-unknown"}`}
            title={lower.has(g.toLowerCase()) ? undefined : "Not a genre in the catalog yet"}
          >
            {g}
            <button type="button" aria-label={`Remove ${g}`} onClick={() => onChange(value.filter((x) => x !== g))}>
              ×
            </button>
          </span>
        ))}
        <input
          id={id}
          className="pln-input pln-genre-input"
          value={text}
          onChange={(e) => {
            const t = e.target.value;
            if (t.includes(",")) {
              add(...t.split(",").slice(0, -1));
              setText(cleanInput(t.slice(t.lastIndexOf(",") + 1), LIMITS.genre));
            } else setText(cleanInput(t, LIMITS.genre));
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              add(text);
            } else if (e.key === "Backspace" && text === "" && value.length > 0) onChange(value.slice(0, -1));
          }}
        />
      </div>
      {suggestions.length > 0 && (
        <div className="pln-genre-suggestions" role="group" aria-label="Genre suggestions">
          {suggestions.map((g) => (
            <button key={g} type="button" className="pln-request-chip" onClick={() => add(g)}>
              {g}
            </button>
          ))}
        </div>
      )}
      {unknown.length > 0 && <p className="pln-plan-warning">{unknownGenresText(unknown)}</p>}
    </div>
  );
}
