// The lines atop the Contribute form: a draft picked up (with its discard), and the last send's outcome.
export function DraftNotices({
  restored,
  notice,
  onDiscard,
}: {
  restored: boolean;
  notice: string | null;
  onDiscard: () => void;
}) {
  return (
    <>
      {restored && (
        <p className="pln-contrib-restored" role="status">
          Picked up where you left off.{" "}
          <button type="button" className="pln-linkbtn" onClick={onDiscard}>
            Discard draft
          </button>
        </p>
      )}
      {notice && (
        <p className="pln-contrib-notice" role="status">
          {notice}
        </p>
      )}
    </>
  );
}
