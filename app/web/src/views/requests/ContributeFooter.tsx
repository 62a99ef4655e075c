// The end of the Contribute form: what stops the send, where things stand, and the send button.
export function ContributeFooter({
  changesError,
  sendError,
  full,
  pending,
  maxPending,
  line,
  sending,
}: {
  changesError: string | undefined;
  sendError: string | null;
  full: boolean;
  pending: number;
  maxPending: number;
  line: string;
  sending: boolean;
}) {
  return (
    <>
      {changesError && <p className="pln-request-error">{changesError}</p>}
      {sendError && (
        <p className="pln-request-error" role="alert">
          {sendError}
        </p>
      )}
      {full && (
        <p className="pln-request-error">
          {`You have ${pending} of ${maxPending} contributions in review. Once some are reviewed you can send more.`}
        </p>
      )}
      <div className="pln-contrib-footer">
        <span className="pln-dim">{line}</span>
        <button type="submit" className="pln-btn pln-btn-accent" disabled={sending || full}>
          {sending ? "Sending…" : "Send for review"}
        </button>
      </div>
    </>
  );
}
