// What every section of the Social page shares: the section frame and its failure line.
import { createContext, useContext, type ReactNode } from "react";
import { InfoTip } from "../../controls/InfoTip";

// The user's own connection may well work (Share and OPDS do) while the site is away: no "check your connection".
export const failedText = (what: string) => `Couldn't load ${what}. Try again in a moment.`;

/** Set while nothing of the site answers: the page says so once, and each section waits quietly. */
export const SiteAway = createContext(false);
export const WAITING_TEXT = "Shows here once it can be reached.";

export function Section({
  id,
  title,
  tip,
  aside,
  children,
}: {
  id: string;
  title: string;
  tip?: string;
  aside?: ReactNode;
  children: ReactNode;
}) {
  return (
    <section className="pln-social-section" data-social={id} aria-labelledby={`pln-social-${id}`}>
      <div className="pln-social-section-head">
        <h2 id={`pln-social-${id}`}>{title}</h2>
        {tip && (
          <InfoTip label={`About ${title}`} title={title}>
            {tip}
          </InfoTip>
        )}
        {aside}
      </div>
      {children}
    </section>
  );
}

/** A section's failure with no data to show instead. */
export function Failed({ what, retry }: { what: string; retry: () => void }) {
  if (useContext(SiteAway)) return <p className="pln-dim">{WAITING_TEXT}</p>;
  return (
    <div className="pln-social-failed" role="alert">
      <p>{failedText(what)}</p>
      <button type="button" className="pln-btn" onClick={retry}>
        Try again
      </button>
    </div>
  );
}
