import type { ReactNode } from "react";
import { Tooltip } from "./Tooltip";

/** A small "i" beside a heading that explains it on hover, focus or click. The style draws the "i", so the
 * heading's text stays its own ("Estimated result", not "Estimated resulti"). */
export function InfoTip({ label, title, children }: { label: string; title: string; children: ReactNode }) {
  return (
    <Tooltip title={title} body={children} clickable width={320}>
      <span className="pln-info-tip" role="img" aria-label={label} />
    </Tooltip>
  );
}
