// What every section of the Social page shares: the section frame and its failure line.
import type { ReactNode } from "react";
import { InfoTip } from "../../controls/InfoTip";

export const failedText = (what: string) => `Couldn't load ${what}. Check your connection and try again.`;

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
  return (
    <div className="pln-social-failed" role="alert">
      <p>{failedText(what)}</p>
      <button type="button" className="pln-btn" onClick={retry}>
        Try again
      </button>
    </div>
  );
}
