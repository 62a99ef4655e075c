// The steps to a first source when Suwayomi answers but has none, and the line saying how an action went.
import { LINKS } from "./links";
import type { SuwayomiCardState } from "./useSuwayomiCard";

export const Note = ({ note }: { note: { ok: boolean; text: string } | null }) =>
  note ? <p className={`pln-suwa-note ${note.ok ? "pln-suwa-ok" : "pln-suwa-bad"}`}>{note.text}</p> : null;

export function FirstSource({ card }: { card: SuwayomiCardState & { open: (url: string) => void } }) {
  const { busy } = card;
  return (
    <section className="pln-suwa-first">
      <h3>Almost there — add a source</h3>
      <div className="pln-suwa-step">
        <h4 title="Suwayomi installs sources only from repositories you add yourself inside it; Pagelin can't add one for you.">
          1. Add an extension repository in Suwayomi
        </h4>
        <p>
          In Suwayomi open Browse → Extension → Settings → Extension Repositories → Add repository, then install an
          English source from its Extensions page.
        </p>
        <div className="pln-suwa-buttons">
          <button type="button" className="pln-btn pln-btn-ghost" onClick={() => card.open(LINKS.guide)}>
            Guide: repositories &amp; sources ↗
          </button>
          <button type="button" className="pln-btn pln-btn-ghost" onClick={() => card.open(LINKS.repository)}>
            Suwayomi on GitHub ↗
          </button>
        </div>
      </div>
      <div className="pln-suwa-step">
        <h4 title="Once a repository exists, Pagelin installs Weeb Central in one click.">
          2. Install Weeb Central from here
        </h4>
        <div className="pln-suwa-buttons">
          <button type="button" className="pln-btn" disabled={!!busy} onClick={() => void card.firstSource()}>
            {busy === "source" ? "Installing…" : "Install Weeb Central"}
          </button>
          <button
            type="button"
            className="pln-btn pln-btn-ghost"
            disabled={!!busy}
            onClick={() => void card.checkAgain()}
          >
            {busy === "recheck" ? "Checking…" : "I added a repository — check again"}
          </button>
        </div>
      </div>
      <Note note={card.sourceNote} />
    </section>
  );
}
