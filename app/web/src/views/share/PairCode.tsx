// The pair code both devices show while one offers to the other; nothing before the exchange made one.
export function PairCode({ code, lead = "Code" }: { code: string | undefined; lead?: string }) {
  if (!code) return null;
  return (
    <span className="pln-share-code">
      {lead} <strong>{code}</strong>
    </span>
  );
}
