// The desktop link screen: the code to type on the product site, its copy controls, and the poll's status.
import { SITE_HOST } from "../../transport/site";
import { isErrorStatus, useDesktopLink, type LinkOps } from "../../account/useDesktopLink";

const SITE_NAME = SITE_HOST ?? "the pagelin website";

export function LinkScreen(ops: LinkOps) {
  const link = useDesktopLink(ops);
  // Without a code (making one, or none came) there is nothing to copy, link or wait out.
  const none = !link.code;
  return (
    <div className="pln-desklink">
      <aside className="pln-desklink-brand">
        <div className="pln-desklink-logo">
          <span className="pln-logo-name">pagelin desktop</span>
          <span className="pln-logo-beta">beta</span>
        </div>
        <p className="pln-dim">Local manga manager</p>
      </aside>
      <div className="pln-desklink-main">
        <h1 id="pln-desklink-title" className="pln-desklink-title">
          Link this desktop app.
        </h1>
        {none && !link.creating ? (
          <p className="pln-desklink-text">
            {`Linking needs ${SITE_NAME}, and no link code came from it. Try again once it answers — the rest of Pagelin works without it.`}
          </p>
        ) : (
          <>
            <p className="pln-desklink-text">
              Copy the code below, open {SITE_NAME} and paste it there to connect your pagelin account. Linking syncs
              your reading progress and follows across your devices.
            </p>
            <p className="pln-desklink-text pln-dim">
              New to pagelin? You can create a free account on that page first, then paste the code to link it here.
            </p>
          </>
        )}
        {!none && (
          <>
            <span className="pln-desklink-label" id="pln-desklink-code-label">
              Desktop link code
            </span>
            <button
              type="button"
              className="pln-desklink-code"
              aria-labelledby="pln-desklink-code-label"
              title="Click to copy"
              onClick={() => void link.copy()}
            >
              {link.code}
            </button>
          </>
        )}
        <div className="pln-desklink-buttons">
          {!none && (
            <>
              <button type="button" className="pln-btn pln-btn-accent" onClick={link.linkAccount}>
                Link account
              </button>
              <button type="button" className="pln-btn" onClick={link.createAccount}>
                Create a free account
              </button>
              <button type="button" className="pln-btn pln-btn-ghost" onClick={() => void link.copy()}>
                {link.copied ? "Code copied" : "Copy code"}
              </button>
            </>
          )}
          <button type="button" className="pln-btn pln-btn-ghost" disabled={link.creating} onClick={link.regenerate}>
            {link.creating ? "Creating…" : none ? "Try again" : "Generate new code"}
          </button>
        </div>
        {!none && <p className="pln-hint">The code expires in 10 minutes. Keep this window open while linking.</p>}
        <p
          className={`pln-desklink-status${isErrorStatus(link.status) ? " pln-desklink-status-error" : ""}`}
          role="status"
          aria-live="polite"
        >
          {link.status}
        </p>
      </div>
    </div>
  );
}
