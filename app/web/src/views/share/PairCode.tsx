// The pair's short code, as both devices show it; nothing while it is worked out or when either side has
// no certificate.
import { usePairCode } from "../../share/pairCode";

export function PairCode({
  own,
  other,
  lead = "Code",
  className = "",
}: {
  own: unknown;
  other: unknown;
  lead?: string;
  className?: string;
}) {
  const code = usePairCode(own, other);
  if (!code) return null;
  return (
    <span className={`pln-share-code ${className}`.trim()}>
      {lead} <strong>{code}</strong>
    </span>
  );
}
