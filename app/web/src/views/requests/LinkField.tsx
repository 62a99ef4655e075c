// The series' link: pasting an AniList or MangaDex link reads it at once, "Fill from link" on demand; what the
// link held shows as a card.
import { cleanInput, LIMITS } from "../../contrib/clean";
import type { FormValues } from "../../contrib/form";
import { isSourceLink } from "../../contrib/sources";
import { CoverImage } from "../../controls/CoverImage";

export interface Found {
  source: string;
  got: Partial<FormValues>;
}

interface Props {
  link: string;
  reading: boolean;
  error?: string;
  found: Found | null;
  message: string | null;
  onLink: (link: string) => void;
  onLookup: (link: string) => void;
}

export function LinkField({ link, reading, error, found, message, onLink, onLookup }: Props) {
  const g = found?.got;
  return (
    <div className="pln-request-field pln-contrib-link">
      <label className="pln-request-label" htmlFor="pln-contrib-link">
        Paste the series' link
      </label>
      <p className="pln-dim pln-contrib-help">
        From AniList or MangaDex. The title, author, cover, volumes and chapters fill in for you.
      </p>
      <div className="pln-contrib-link-row">
        <input
          id="pln-contrib-link"
          className="pln-input"
          placeholder="https://anilist.co/manga/…"
          value={link}
          aria-invalid={!!error}
          onChange={(e) => onLink(cleanInput(e.target.value, LIMITS.link))}
          onPaste={(e) => {
            const text = cleanInput(e.clipboardData.getData("text"), LIMITS.link).trim();
            if (!isSourceLink(text)) return;
            e.preventDefault();
            onLink(text);
            onLookup(text);
          }}
        />
        <button
          type="button"
          className="pln-btn"
          disabled={reading || !isSourceLink(link)}
          onClick={() => onLookup(link.trim())}
        >
          {reading ? "Reading…" : "Fill from link"}
        </button>
      </div>
      {error && <p className="pln-request-error">{error}</p>}
      {message && (
        <p className="pln-dim" role="status">
          {message}
        </p>
      )}
      {found && g && (
        <div className="pln-contrib-found" aria-label={`Found on ${found.source}`} role="group">
          {g.coverImage ? <CoverImage src={g.coverImage} className="pln-request-cover" /> : null}
          <div>
            <p className="pln-dim">{`Found on ${found.source}`}</p>
            <strong>{g.title || "Untitled"}</strong>
            <p className="pln-dim">{g.author || "Unknown author"}</p>
            <p className="pln-dim">
              {[g.status, g.volumes && `${g.volumes} vol.`, g.chapters && `${g.chapters} ch.`]
                .filter(Boolean)
                .join(" · ")}
            </p>
          </div>
        </div>
      )}
    </div>
  );
}
