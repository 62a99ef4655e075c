// The card over the page area at the end of what was downloaded: the next volume, or the chapters missing
// from this one, with the download's progress and the way on once it is in.
import { endCardTexts } from "../../reader/endCard";
import type { EndCardApi } from "./useEndCard";

export function EndCard({ api }: { api: EndCardApi }) {
  const { card } = api;
  const t = endCardTexts(card);
  const busy = card.state === "queued" || card.state === "downloading";
  return (
    <section className="pln-end-card" aria-label={t.heading} data-state={card.state}>
      <button type="button" className="pln-end-card-close" aria-label="Close" title="Close" onClick={api.close}>
        ×
      </button>
      <div className="pln-end-card-icon" aria-hidden="true">
        {t.icon}
      </div>
      <p className="pln-end-card-heading">{t.heading}</p>
      <h3 className="pln-end-card-title">{t.title}</h3>
      <p className="pln-end-card-series">{card.seriesTitle}</p>
      {t.missing && (
        <p className="pln-end-card-missing">
          <strong>{t.missing}</strong>
          <span>{t.chapters}</span>
        </p>
      )}
      <div className="pln-end-card-actions">
        {card.state === "idle" && (
          <button type="button" className="pln-btn pln-btn-accent" onClick={api.download}>
            {t.action}
          </button>
        )}
        {busy && (
          <>
            <span className="pln-end-card-progress" role="status">
              {t.action}
            </span>
            <button type="button" className="pln-btn" onClick={api.viewDownloads}>
              View in Downloads
            </button>
          </>
        )}
        {card.state === "done" && (
          <button type="button" className="pln-btn pln-btn-accent" onClick={api.continueReading}>
            {t.action}
          </button>
        )}
      </div>
    </section>
  );
}
