// The "New" badge beside a control added since the user's last version.
import { useState, type CSSProperties } from "react";
import { isNew } from "../../notify/markers";

/** With `show`, drawn exactly while it is true. Without it, asks whether the marker `id` is new when first
 *  drawn and keeps that answer while on screen, so marking it seen meanwhile does not pull it away. */
export function NewPill({ id, show, style }: { id?: string; show?: boolean; style?: CSSProperties }) {
  const [asked] = useState(() => show === undefined && !!id && isNew(id));
  if (!(show ?? asked)) return null;
  return (
    <span className="pln-new-pill" style={style}>
      <span className="pln-new-dot" aria-hidden="true" />
      New
    </span>
  );
}
