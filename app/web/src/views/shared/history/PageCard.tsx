// One saved page: its number, languages, engine and day, then each bubble's text beside its translation.
import { memo } from "react";
import type { SavedPage } from "../../../api/translate";
import { engineLabel } from "../../../translate/settings";
import { pageLanguages, relativeDay, showable, sourceOf } from "../../../translate/history/historyText";
import { TranslationCell } from "./TranslationCell";

export const PageCard = memo(function PageCard({
  page,
  save,
}: {
  page: SavedPage;
  save: (page: SavedPage, index: number, text: string | null) => Promise<boolean>;
}) {
  const bubbles = page.texts.flatMap((text, i) => (showable(text) && i < page.out.length ? [i] : []));
  return (
    <article className="pln-trh-page">
      <header className="pln-trh-page-head">
        <strong>Page {page.page + 1}</strong>
        <span>{pageLanguages(page)}</span>
        <span className="pln-dim">{engineLabel(page.engine)}</span>
        <span className="pln-trh-page-day pln-dim">{relativeDay(page.at)}</span>
      </header>
      {bubbles.length === 0 ? (
        <p className="pln-dim pln-trh-none">No text on this page.</p>
      ) : (
        <div className="pln-trh-bubbles">
          {bubbles.map((i) => (
            <div key={i} className="pln-trh-bubble">
              <p className="pln-trh-original" lang={sourceOf(page)}>
                {page.texts[i]}
              </p>
              <TranslationCell
                text={page.out[i]}
                machine={page.machine[i]}
                edited={page.edited.includes(i)}
                lang={page.target}
                save={(text) => save(page, i, text)}
              />
            </div>
          ))}
        </div>
      )}
    </article>
  );
});
