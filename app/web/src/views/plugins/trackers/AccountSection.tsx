// A tracker's account: who is signed in, or the site's sign-in (a browser round trip, or a form).
import { useState, type FormEvent } from "react";
import { openUrl } from "../../../api/shell";
import {
  connectTracker,
  connectWithPassword,
  connectWithToken,
  disconnectTracker,
  isConnected,
  trackerState,
} from "../../../tracking/store";
import type { TrackerAdapter } from "../../../tracking/types";

const open = (url: string) => void openUrl(url).catch(() => window.open(url, "_blank", "noopener,noreferrer"));

function SignInForm({ a }: { a: TrackerAdapter }) {
  const fields = a.loginFields ?? [{ name: "token", label: "Access token", type: "password", autoComplete: "off" }];
  const [values, setValues] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const ready = fields.every((f) => (values[f.name] ?? "").trim() !== "");
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!ready || busy) return;
    setBusy(true);
    setError("");
    try {
      if (a.login === "token") await connectWithToken(a.id, values.token ?? "");
      else await connectWithPassword(a.id, { username: values.username ?? "", password: values.password ?? "" });
      if (!isConnected(a.id)) setError(trackerState(a.id).error || `${a.name} didn't sign you in.`);
    } catch (err) {
      setError(err instanceof Error && err.message ? err.message : `${a.name} didn't sign you in.`);
    } finally {
      setBusy(false);
    }
  };
  return (
    <form className="pln-trk-form" onSubmit={(e) => void submit(e)}>
      <p className="pln-hint">{a.tokenHelp?.label ?? a.loginNote}</p>
      {a.tokenHelp && (
        <button type="button" className="pln-btn pln-btn-ghost" onClick={() => open(a.tokenHelp!.url)}>
          Open {a.site}
        </button>
      )}
      {fields.map((f) => (
        <label key={f.name} className="pln-field">
          {f.label}
          <input
            className="pln-input"
            name={f.name}
            type={f.type}
            autoComplete={f.autoComplete}
            value={values[f.name] ?? ""}
            onChange={(e) => setValues({ ...values, [f.name]: e.target.value })}
          />
        </label>
      ))}
      {error && (
        <p className="pln-trk-error" role="alert">
          {error}
        </p>
      )}
      <button type="submit" className="pln-btn pln-btn-accent" disabled={!ready || busy}>
        {busy ? "Connecting…" : `Connect ${a.name}`}
      </button>
    </form>
  );
}

export function AccountSection({ a }: { a: TrackerAdapter }) {
  const s = trackerState(a.id);
  const user = s.auth?.user;
  return (
    <section className="pln-trk-section" aria-label="Account">
      <h3>Account</h3>
      {isConnected(a.id) && user ? (
        <div className="pln-trk-user">
          {user.avatar ? (
            <img
              className="pln-trk-avatar"
              src={user.avatar}
              alt=""
              onError={(e) => (e.currentTarget.style.display = "none")}
            />
          ) : null}
          <strong>{user.name}</strong>
          {user.url && (
            <button type="button" className="pln-btn pln-btn-ghost" onClick={() => open(user.url)}>
              Your profile
            </button>
          )}
          <button type="button" className="pln-btn" onClick={() => disconnectTracker(a.id)}>
            Disconnect
          </button>
        </div>
      ) : !a.configured ? (
        <p className="pln-hint">
          {a.name} needs Pagelin to be registered with it first. It's coming in a later update.
        </p>
      ) : a.login === "oauth" ? (
        <div className="pln-trk-form">
          <p className="pln-hint">
            Pagelin opens {a.site} in your browser to sign in, then comes back here. Your sign-in stays on this
            computer.
          </p>
          {s.pending && <p role="status">Waiting for {a.name}… finish signing in in your browser.</p>}
          {s.error && (
            <p className="pln-trk-error" role="alert">
              {s.error}
            </p>
          )}
          <button type="button" className="pln-btn pln-btn-accent" onClick={() => connectTracker(a.id)}>
            {s.error || s.pending ? "Try again" : `Connect ${a.name}`}
          </button>
        </div>
      ) : (
        <>
          {s.error && !s.auth && (
            <p className="pln-trk-error" role="alert">
              {s.error}
            </p>
          )}
          <SignInForm a={a} />
        </>
      )}
    </section>
  );
}
