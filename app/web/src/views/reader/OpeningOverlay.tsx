// Shown while a file opened with the program is being resolved.
export function OpeningOverlay({ name }: { name: string }) {
  return (
    <div className="pln-opening" role="status" aria-live="polite">
      <span className="pln-spinner" aria-hidden="true" />
      <span>
        Opening <strong>{name}</strong>…
      </span>
    </div>
  );
}
